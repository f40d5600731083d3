# Where an install puts the programs' files, relative to the install prefix, and the same
# folders as seen from the programs' own folder (which is how the programs find them, so an
# installed tree can be moved as a whole).
include(GNUInstallDirs)

# The sound module is private to the programs: Debian keeps such plugins in a folder of the
# package's own below the architecture's library folder.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(tocsinel_default_moduledir "lib/${CMAKE_LIBRARY_ARCHITECTURE}/tocsinel")
else()
  set(tocsinel_default_moduledir "${CMAKE_INSTALL_LIBDIR}/tocsinel")
endif()
set(TOCSINEL_INSTALL_MODULEDIR "${tocsinel_default_moduledir}" CACHE STRING
  "Folder of the sound module, relative to the install prefix")
set(TOCSINEL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/tocsinel" CACHE STRING
  "Folder of alarm.wav and license.txt, relative to the install prefix")

if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_BINDIR must be relative to the install prefix")
endif()
foreach(dir MODULEDIR DATADIR)
  if(IS_ABSOLUTE "${TOCSINEL_INSTALL_${dir}}")
    message(FATAL_ERROR "TOCSINEL_INSTALL_${dir} must be relative to the install prefix")
  endif()
  file(RELATIVE_PATH TOCSINEL_${dir}_FROM_PROGRAM "/prefix/${CMAKE_INSTALL_BINDIR}"
    "/prefix/${TOCSINEL_INSTALL_${dir}}")
endforeach()
