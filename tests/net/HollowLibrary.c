/* A shared library named like a library the programs load (libcurl, SQLite) that has none of
   its functions. */
int tocsinel_hollow_library_marker = 1;
