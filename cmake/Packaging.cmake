# What an install puts where, and the Debian package CPack makes of it:
#   cmake --build BUILD && (cd BUILD && cpack -G DEB)
# The folders come from cmake/InstallLayout.cmake, which the programs' file lookup shares.
set(tocsinel_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(tocsinel_generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${tocsinel_generated})

# ---- files made at build time: the icon's PNG sizes and the compressed documents ----
set(tocsinel_icon_sizes 16 22 24 32 48 64 128 256)
set(tocsinel_generated_files)
foreach(size IN LISTS tocsinel_icon_sizes)
  set(png ${tocsinel_generated}/icons/${size}x${size}/tocsinel.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tocsinel_generated}/icons/${size}x${size}
    COMMAND tocsinel_render_icon ${tocsinel_packaging}/tocsinel.svg ${size} ${png}
    DEPENDS tocsinel_render_icon ${tocsinel_packaging}/tocsinel.svg
    COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
  list(APPEND tocsinel_generated_files ${png})
endforeach()

set(tocsinel_gzipped tocsinel.1 tocsinel.ini.5 changelog)
if(TARGET tocsineld)
  list(APPEND tocsinel_gzipped tocsineld.8)
endif()
foreach(name IN LISTS tocsinel_gzipped)
  add_custom_command(OUTPUT ${tocsinel_generated}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${tocsinel_packaging}/${name}
      -DOUTPUT=${tocsinel_generated}/${name}.gz -P ${tocsinel_packaging}/gzip.cmake
    DEPENDS ${tocsinel_packaging}/${name} ${tocsinel_packaging}/gzip.cmake
    COMMENT "Compressing ${name}" VERBATIM)
  list(APPEND tocsinel_generated_files ${tocsinel_generated}/${name}.gz)
endforeach()
add_custom_target(tocsinel_package_files ALL DEPENDS ${tocsinel_generated_files})

# The sound module uses nothing of libc itself (only Qt and the C++ library), so the linker's
# as-needed rule would leave libc out; Debian wants every shared object linked against it.
foreach(tocsinel_module tocsinel_sound tocsinel_history_window)
  target_link_libraries(${tocsinel_module} PRIVATE "-Wl,--push-state,--no-as-needed,-lc,--pop-state")
endforeach()

# ---- hardening: Debian's standard flags (dpkg-buildflags with hardening=+all) ----
# Stack protector, fortified C library calls, format checks, and a read-only relocation table
# bound at start (relro, bindnow); PIE is the compiler's default on Debian. They go on every
# target of the build folder the package is made from (the tests' too, at no build cost). A
# sanitizer build and a Debug build leave them out: fortified calls need optimization and
# hide faults from AddressSanitizer.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(tocsinel_hardening_default OFF)
else()
  set(tocsinel_hardening_default ON)
endif()
option(TOCSINEL_HARDENING "Build with dpkg-buildflags' hardening flags" ${tocsinel_hardening_default})
find_program(TOCSINEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(TOCSINEL_HARDENING AND NOT TOCSINEL_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (package dpkg-dev) is missing: the build is not hardened")
elseif(TOCSINEL_HARDENING)
  # tocsinel_buildflags(KIND VARIABLE): the flags of one kind as a list, without optimization,
  # debug information and file-prefix maps, which the build type and the build folder decide.
  function(tocsinel_buildflags kind variable)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${TOCSINEL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(${variable} ${flags} PARENT_SCOPE)
  endfunction()
  tocsinel_buildflags(CPPFLAGS tocsinel_hardening_cppflags)
  tocsinel_buildflags(CXXFLAGS tocsinel_hardening_cxxflags)
  tocsinel_buildflags(LDFLAGS tocsinel_hardening_ldflags)
  # The shared flags target reaches every target, also those defined before this file, so
  # the benchmarks' bare window is built the same way; the packaged programs and modules get
  # the link flags directly as well, whatever they link privately.
  target_compile_options(tocsinel_flags INTERFACE
    ${tocsinel_hardening_cppflags} ${tocsinel_hardening_cxxflags})
  target_link_options(tocsinel_flags INTERFACE ${tocsinel_hardening_ldflags})
  foreach(tocsinel_linked tocsinel tocsineld tocsinel_sound tocsinel_history_window)
    if(TARGET ${tocsinel_linked})
      target_link_options(${tocsinel_linked} PRIVATE ${tocsinel_hardening_ldflags})
    endif()
  endforeach()
  list(JOIN tocsinel_hardening_cppflags " " tocsinel_shown_cppflags)
  list(JOIN tocsinel_hardening_cxxflags " " tocsinel_shown_cxxflags)
  list(JOIN tocsinel_hardening_ldflags " " tocsinel_shown_ldflags)
  message(STATUS "Hardening flags: ${tocsinel_shown_cppflags} ${tocsinel_shown_cxxflags}; "
    "linking: ${tocsinel_shown_ldflags}")
endif()

# ---- install rules ----
install(TARGETS tocsinel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tocsinel_sound tocsinel_history_window
  LIBRARY DESTINATION ${TOCSINEL_INSTALL_MODULEDIR})
install(FILES ${CMAKE_BINARY_DIR}/alarm.wav ${CMAKE_BINARY_DIR}/license.txt
  DESTINATION ${TOCSINEL_INSTALL_DATADIR})

install(FILES ${tocsinel_packaging}/com.zunbrik.Tocsinel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${tocsinel_packaging}/com.zunbrik.Tocsinel.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${tocsinel_packaging}/tocsinel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS tocsinel_icon_sizes)
  install(FILES ${tocsinel_generated}/icons/${size}x${size}/tocsinel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${tocsinel_generated}/tocsinel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tocsinel_generated}/tocsinel.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${tocsinel_packaging}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocsinel)
# The package is its own upstream (no Debian revision), so its changelog is changelog.gz.
install(FILES ${tocsinel_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocsinel)
# Alerting rules for a Prometheus that scrapes the programs' metrics endpoint.
install(FILES ${tocsinel_packaging}/examples/tocsinel-alerts.yml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tocsinel/examples)
# The about window opens license.txt from the data folder; lintian is told why it is there.
install(FILES ${tocsinel_packaging}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tocsinel)

set(tocsinel_conffiles)
# The service, once its program is part of the build. Debian 12 keeps the units of its
# packages in /lib/systemd/system (systemd reads /usr/lib/systemd/system as well).
if(TARGET tocsineld)
  install(TARGETS tocsineld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${tocsinel_generated}/tocsineld.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  set(TOCSINEL_INSTALL_UNITDIR "/lib/systemd/system" CACHE STRING
    "Folder of the service's systemd unit")
  install(FILES ${tocsinel_packaging}/tocsineld.service DESTINATION ${TOCSINEL_INSTALL_UNITDIR})
  # The service's settings when its data folder holds none (safe: it watches nothing), and the
  # rotation of its log. Both are the administrator's to change: dpkg keeps their changes.
  install(FILES ${tocsinel_packaging}/settings.ini DESTINATION /etc/tocsinel)
  install(FILES ${tocsinel_packaging}/tocsineld.logrotate DESTINATION /etc/logrotate.d
    RENAME tocsineld)
  set(tocsinel_conffiles /etc/tocsinel/settings.ini /etc/logrotate.d/tocsineld)
endif()

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tocsinel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOCSINEL_COMPANY_NAME})
set(CPACK_PACKAGE_CONTACT "ZUNBRIK <tocsinel@zunbrik.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "server-room monitor for air conditioners and hosts")
set(CPACK_PACKAGE_DESCRIPTION
  "Tocsinel watches a small server room: every check interval it reads the\n"
  "air-conditioner units' web pages (status and room temperature) and pings a\n"
  "list of hosts with retries. On trouble it raises an alarm: it restores its\n"
  "window, plays a sound, writes a coloured event console and a log file,\n"
  "posts the console text to an alarm script and dials phone numbers through a\n"
  "fax/modem on a serial port.\n"
  "\n"
  "The package holds the desktop program (tocsinel) and, where built, the same\n"
  "monitor as a system service without a desktop (tocsineld, with a systemd\n"
  "unit that is not enabled by default).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.zunbrik.com/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)

set(CPACK_DEBIAN_PACKAGE_NAME tocsinel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZUNBRIK <tocsinel@zunbrik.com>")
# Library dependencies are what dpkg-shlibdeps finds in every program and in the sound module
# (Qt Multimedia comes with the module). Recommended: setcap for the post-install, xdg-open
# for the browser, file manager and text viewer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, xdg-utils")

# What the programs load when first needed rather than link, which dpkg-shlibdeps cannot see:
# libcurl (at the first web request), SQLite (when the history is first opened) and Qt's SVG
# image and icon plugins (for the About and Feedback pictures). The packages holding the files the build was made against are asked of
# dpkg instead, with the version built against as the least one.
# tocsinel_owning_package(FILE VERSION DESCRIPTION): adds "package (>= VERSION)" to the Depends.
function(tocsinel_owning_package file version description)
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND dpkg-query --search "${real}"
    OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
    set(entry "${CMAKE_MATCH_1} (>= ${version})")
    if(NOT ";${tocsinel_depends};" MATCHES ";${CMAKE_MATCH_1} ")
      list(APPEND tocsinel_depends "${entry}")
    endif()
  else()
    message(WARNING "No Debian package holds ${real}: the package will not depend on "
      "${description}")
  endif()
  set(tocsinel_depends "${tocsinel_depends}" PARENT_SCOPE)
endfunction()

set(tocsinel_depends)
find_package(CURL REQUIRED)
tocsinel_owning_package("${CURL_LIBRARY}" "${CURL_VERSION_STRING}"
  "libcurl, which the programs load at their first web request")
find_package(SQLite3 REQUIRED)
tocsinel_owning_package("${SQLite3_LIBRARIES}" "${SQLite3_VERSION}"
  "SQLite, which the programs load when the history is first opened")
foreach(plugin QSvgPlugin QSvgIconPlugin)
  find_package(Qt6${plugin} CONFIG REQUIRED HINTS ${Qt6Gui_DIR})
  get_target_property(tocsinel_plugin_file Qt6::${plugin} LOCATION)
  tocsinel_owning_package("${tocsinel_plugin_file}" "${Qt6_VERSION}"
    "Qt's SVG plugins, which draw the About and Feedback pictures")
endforeach()
list(JOIN tocsinel_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# net-snmp is loaded at the first SNMP sensor reading. It is recommended rather than required:
# most rooms read only web-page units, and net-snmp brings its MIB files and a dozen libraries;
# without it an SNMP sensor's readings fail with a line that says so.
find_library(tocsinel_netsnmp_library NAMES netsnmp)
if(tocsinel_netsnmp_library)
  get_filename_component(tocsinel_netsnmp_real "${tocsinel_netsnmp_library}" REALPATH)
  execute_process(COMMAND dpkg-query --search "${tocsinel_netsnmp_real}"
    OUTPUT_VARIABLE tocsinel_netsnmp_owner RESULT_VARIABLE tocsinel_netsnmp_status ERROR_QUIET)
  if(tocsinel_netsnmp_status EQUAL 0 AND tocsinel_netsnmp_owner MATCHES "^([^:,]+)")
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", ${CMAKE_MATCH_1}")
  endif()
endif()
# The files in /etc are conffiles: dpkg keeps the administrator's changes on upgrade and
# removes them only on purge.
set(tocsinel_control_extra
  ${tocsinel_packaging}/postinst ${tocsinel_packaging}/prerm ${tocsinel_packaging}/postrm)
if(tocsinel_conffiles)
  list(JOIN tocsinel_conffiles "\n" tocsinel_conffiles_text)
  file(WRITE ${tocsinel_generated}/conffiles "${tocsinel_conffiles_text}\n")
  list(APPEND tocsinel_control_extra ${tocsinel_generated}/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tocsinel_control_extra})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
