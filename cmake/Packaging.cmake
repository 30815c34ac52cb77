# Installation of the shared files and the Debian package (CPack).
#
# The programs install themselves (tui/, journal/, sim/); this file adds the
# manual pages, the bash completion, the example configuration and the
# package's copyright and changelog, then describes the .deb that
# scripts/package.sh builds (checked, lintian included, by
# tests/package/check_package.sh).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/GitCheckout.cmake)

# The package's maintainer: the Maintainer field and the changelog's
# signature. Whoever publishes a package sets their own address.
set(QD_MAINTAINER "Quillmark Trader developers <quilldesk@quillmark.invalid>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")
# The Debian revision: the package version is the program's, then this.
set(QD_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package")
set(QD_PACKAGE_VERSION ${PROJECT_VERSION}-${QD_PACKAGE_REVISION})

# `cpack` and the install target only install what is built: they do not
# rebuild the whole tree (tests and benchmarks included) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian ships manual pages compressed, reproducibly (no name, no time stamp).
find_program(QD_GZIP gzip REQUIRED)
# qd_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed, rebuilt when it changes.
function(qd_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${QD_GZIP} -9 -n -c ${source} > ${output}
                     DEPENDS ${source}
                     VERBATIM)
endfunction()

# One page per installed program (tests/package/check_package.sh checks that
# none is missing).
file(GLOB qd_man_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/*.1)
set(qd_man_outputs)
foreach(source ${qd_man_pages})
  get_filename_component(page ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/docs/man/${page}.gz)
  qd_gzip(${source} ${output})
  list(APPEND qd_man_outputs ${output})
endforeach()

# The changelog names the package version and the maintainer; it is dated
# with the checked-out commit (a package of the same commit is the same
# file), else with SOURCE_DATE_EPOCH or the time of configuring.
qd_git_in_checkout(qd_commit_time ${CMAKE_CURRENT_SOURCE_DIR} "${GIT_EXECUTABLE}" log -1 --format=%ct)
if(qd_commit_time)
  # string(TIMESTAMP) formats only "now" or SOURCE_DATE_EPOCH: lend it the
  # commit's time, then put back what was there.
  set(qd_date_epoch_before "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${qd_commit_time})
  string(TIMESTAMP QD_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(DEFINED qd_date_epoch_before AND NOT qd_date_epoch_before STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${qd_date_epoch_before}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
else()
  string(TIMESTAMP QD_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(qd_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian)
configure_file(packaging/changelog.Debian.in ${qd_changelog} @ONLY)
qd_gzip(${qd_changelog} ${qd_changelog}.gz)

add_custom_target(package_docs ALL DEPENDS ${qd_man_outputs} ${qd_changelog}.gz)
# Everything the package holds, and nothing else: what scripts/package.sh
# builds before CPack.
add_custom_target(package_contents)
add_dependencies(package_contents quilldesk-tui quilldesk-journal quilldesk-dxsim package_docs)

install(FILES ${qd_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${qd_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian's tags that do not apply to this package, each with its reason.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quilldesk)
install(FILES completion/quilldesk-tui completion/quilldesk-journal
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES config.example.toml DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilldesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QD_PACKAGE_REVISION})
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_CONTACT "${QD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyboard-driven terminal for stock traders")
# Lines of at most 80 characters: they are shown as they are written here.
set(CPACK_PACKAGE_DESCRIPTION [[
quilldesk-tui trades through a DXtrade server or Interactive Brokers TWS /
IB Gateway from a full-screen terminal: account metrics, positions, the
session's orders with realized P&L, live quotes, hotkeys and an order form.
quilldesk-journal reads its order journal back; quilldesk-dxsim is the
simulated DXtrade server of the demo.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
