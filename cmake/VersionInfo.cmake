# tocsinel_embed_version_info(<target>)
#
# Gives <target> the program's version block: a source generated at build time by
# tocsinel_versioninfo_gen places the VS_VERSIONINFO bytes in the ELF section
# ".vsversioninfo", where ReadVersionData() finds them in the executable file.
# The values come from the variables that the top-level CMakeLists.txt sets:
# TOCSINEL_COMPANY_NAME, TOCSINEL_PRODUCT_NAME, TOCSINEL_FILE_VERSION,
# TOCSINEL_LANGUAGE and TOCSINEL_CODEPAGE.
function(tocsinel_embed_version_info target)
  if(NOT TARGET tocsinel_versioninfo_gen)
    message(FATAL_ERROR "tocsinel_embed_version_info: the generator target "
      "tocsinel_versioninfo_gen is missing (tools/versioninfo is not added)")
  endif()
  foreach(var TOCSINEL_COMPANY_NAME TOCSINEL_PRODUCT_NAME TOCSINEL_FILE_VERSION
              TOCSINEL_LANGUAGE TOCSINEL_CODEPAGE)
    if("${${var}}" STREQUAL "")
      message(FATAL_ERROR "tocsinel_embed_version_info: ${var} is not set")
    endif()
  endforeach()

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND tocsinel_versioninfo_gen
      --output "${source}"
      --file-version "${TOCSINEL_FILE_VERSION}"
      --product-version "${TOCSINEL_FILE_VERSION}"
      --translation "${TOCSINEL_LANGUAGE}:${TOCSINEL_CODEPAGE}"
      --string "CompanyName=${TOCSINEL_COMPANY_NAME}"
      --string "FileDescription=${TOCSINEL_PRODUCT_NAME}"
      --string "FileVersion=${TOCSINEL_FILE_VERSION}"
      --string "ProductName=${TOCSINEL_PRODUCT_NAME}"
      --string "ProductVersion=${TOCSINEL_FILE_VERSION}"
    DEPENDS tocsinel_versioninfo_gen
    COMMENT "Generating the version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
endfunction()
