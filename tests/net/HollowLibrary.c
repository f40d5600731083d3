/* A shared library named like libcurl that has none of its functions. */
int tocsinel_hollow_library_marker = 1;
