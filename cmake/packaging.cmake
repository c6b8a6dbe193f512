# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it (scripts/package.sh).
include(GNUInstallDirs)

install(TARGETS korva korva-check korva-tra korva-pupitre korva-bridge korva-web
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The lesson folder's command, a script beside korva.
install(PROGRAMS scripts/korva-lecon DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages as Debian lays them out: English in man1, French under fr,
# where man-db finds them for a French locale; compressed as Debian wants
# them (no name or time stamp in the gzip header, so builds are reproducible).
find_program(GZIP gzip REQUIRED)
set(KORVA_MAN_PAGES korva korva-check korva-tra korva-pupitre korva-bridge korva-lecon korva-web)
foreach(language fr en)
  foreach(page ${KORVA_MAN_PAGES})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${language}/${page}.1)
    set(compressed ${CMAKE_BINARY_DIR}/man/${language}/${page}.1.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/${language}
      COMMAND ${GZIP} -9nc ${source} > ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing ${language}/${page}.1")
    list(APPEND KORVA_COMPRESSED_MAN ${compressed})
    if(language STREQUAL "en")
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man1)
    endif()
  endforeach()
endforeach()

set(KORVA_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${KORVA_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${KORVA_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(korva_package_files ALL DEPENDS ${KORVA_COMPRESSED_MAN} ${KORVA_CHANGELOG})

set(KORVA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/korva)
install(FILES README.md docs/differences.md packaging/copyright ${KORVA_CHANGELOG}
        DESTINATION ${KORVA_DOC_DIR})
install(FILES docs/guide.md DESTINATION ${KORVA_DOC_DIR} OPTIONAL)
install(DIRECTORY examples/ DESTINATION ${KORVA_DOC_DIR}/examples)

# The practice page, built apart with emscripten (scripts/web.sh), in the
# folder korva-web serves; installed when its folder is named, as
# scripts/package.sh names it. Not the page build's own CMake folder.
set(KORVA_WEB_DIR "" CACHE PATH "The built practice page to install (build-web)")
if(KORVA_WEB_DIR)
  foreach(file index.html korva.js korva.wasm)
    if(NOT EXISTS ${KORVA_WEB_DIR}/${file})
      message(FATAL_ERROR "${KORVA_WEB_DIR}/${file} missing: build the page first (scripts/web.sh)")
    endif()
  endforeach()
  install(DIRECTORY ${KORVA_WEB_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/korva/web
          PATTERN cmake EXCLUDE)
endif()

# The bridge board's firmware for both boards (scripts/firmware.sh, into
# build-firmware/), where korva-bridge flash takes it; installed when its
# folder is named, as scripts/package.sh names it.
set(KORVA_FIRMWARE_DIR "" CACHE PATH "The built bridge firmware to install (build-firmware)")
if(KORVA_FIRMWARE_DIR)
  foreach(mcu atmega2560 atmega328p)
    set(hex ${KORVA_FIRMWARE_DIR}/korva-bridge-${mcu}.hex)
    if(NOT EXISTS ${hex})
      message(FATAL_ERROR "${hex} missing: build the firmware first (scripts/firmware.sh)")
    endif()
    install(FILES ${hex} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/korva/firmware)
  endforeach()
endif()

# What a privileged start may take, where korva reads it whatever the prefix;
# a conffile, so root's own changes outlive an upgrade.
set(KORVA_PORTS_CONF_DIR /etc/korva)
install(FILES packaging/ports.conf DESTINATION ${KORVA_PORTS_CONF_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${KORVA_PORTS_CONF_DIR}/ports.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KORVA developers <korva@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "teaching and playback of trajectories for a six-axis stepper arm")
# The long description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVA teaches a six-axis educational stepper robot arm (base, shoulder,
elbow, hand, wrist, gripper) a trajectory, point by point, by jog or by
cartesian coordinates, and plays it back, with I/O programs that wait for
inputs and set outputs. It is a full-screen French-language terminal
program that keeps the screens, keys, files (.TRA, .TDC, PORT.INI,
POSITION.INI) and port protocol of the DOS program it replaces. Without an
arm it drives a simulated one; a live 3D view of the arm can be opened in a
browser. The practice page runs the whole program, compiled to
WebAssembly, on the simulated arm in any browser; korva-web serves it on
this machine, and its folder can be put on any static web server.

This package also holds korva-check, which checks I/O program texts,
korva-tra, which prints trajectory files as CSV or JSON, korva-pupitre,
which shows the teach pendant's address of a running korva with its QR
code, korva-bridge, which checks, tests and flashes the USB bridge board
that drives the arm from any PC, and korva-lecon, which starts korva in a
lesson folder with the examples.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/korva")
# Depends from the shared libraries the programs link, and nothing else.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
