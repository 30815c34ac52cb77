# Installation of the shared files and the Debian package (CPack).
#
# The programs install themselves (tui/, journal/, sim/); this file adds the
# manual pages, the bash completion and the example configuration, then
# describes the .deb that scripts/package.sh builds.
include(GNUInstallDirs)

# `cpack` and the install target only install what is built: they do not
# rebuild the whole tree (tests and benchmarks included) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian ships manual pages compressed, reproducibly (no name, no time stamp).
find_program(QD_GZIP gzip REQUIRED)
set(qd_man_pages quilldesk-tui.1 quilldesk-journal.1)
set(qd_man_outputs)
foreach(page ${qd_man_pages})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/docs/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs/man
                     COMMAND ${QD_GZIP} -9 -n -c ${source} > ${output}
                     DEPENDS ${source}
                     VERBATIM)
  list(APPEND qd_man_outputs ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${qd_man_outputs})

install(FILES ${qd_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/quilldesk-tui completion/quilldesk-journal
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES config.example.toml DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilldesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_CONTACT "Quillmark Trader developers <quilldesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyboard-driven terminal for stock traders")
set(CPACK_PACKAGE_DESCRIPTION
    "quilldesk-tui trades through a DXtrade server or Interactive Brokers TWS / IB Gateway from a full-screen terminal; quilldesk-journal reads its order journal back; quilldesk-dxsim is the simulated DXtrade server of the demo.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
