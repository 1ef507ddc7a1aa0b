# The Debian package: `cpack -G DEB` in a build tree (the release preset's, build/release) makes
# quenlo_<version>_<arch>.deb from the install rules. dpkg-shlibdeps (dpkg-dev) finds the library
# dependencies of the two programs.
set(CPACK_PACKAGE_NAME quenlo)
set(CPACK_PACKAGE_VENDOR "Brisvane Quenlo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Types rows of an Excel workbook into the focused form")
# One paragraph, its lines kept short as Debian's control files want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Brisvane Quenlo (Form Filling) is a small window that stays above other"
       "windows. Pick an .xlsx workbook, a key column and a row: after a three-second"
       "countdown it types five cells of that row, each followed by Tab, into"
       "whatever form has the keyboard focus. quenlo-sheet prints what the tool"
       "would list and type.")
set(QUENLO_PACKAGE_MAINTAINER "Brisvane Quenlo maintainers <maintainers@quenlo.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUENLO_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for Arial and Verdana and falls back to Liberation Sans and DejaVu Sans. Qt's Wayland
# platform plugin is a plugin, so dpkg-shlibdeps cannot find it: without it a Wayland session runs the tool
# through XWayland, where it reaches only X11 programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation, fonts-dejavu-core")

# Debian's machine-readable copyright file, with the licence text of LICENSE (Debian calls the MIT
# licence "Expat"): each line indented by one space, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
string(JOIN "\n" copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
       "Upstream-Name: quenlo"
       ""
       "Files: *"
       "Copyright: 2026 The Brisvane Quenlo authors"
       "License: Expat"
       "${licence}"
       "")
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${copyright}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
