# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake: compresses as Debian wants it (best
# compression, no name or time stamp inside, so the same input gives the same bytes).
execute_process(COMMAND gzip -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
