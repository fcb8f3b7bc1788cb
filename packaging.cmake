# The Debian package: `cpack -G DEB` in a build tree makes varnok_VERSION-1_ARCH.deb from what
# `cmake --install` puts in place. scripts/package builds it with Debian's hardening flags and
# checks it, with lintian among others.

# The project has no public address yet, so the default is a placeholder, which lintian rejects
# (bogus-mail-host) and scripts/package lets pass; a published package sets a real one, as
#   scripts/package -DVARNOK_MAINTAINER="Name <address>"
set(VARNOK_MAINTAINER "The VARNOK developers <varnok@localhost>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog: Name <address>")

set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VENDOR "The VARNOK developers")
set(CPACK_PACKAGE_CONTACT "${VARNOK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "move files between a PC and an Atari 8-bit computer on double-density disks")
# The long description; CPack puts the summary above it and formats the lines for Debian, where
# a line that starts with a dot is a control statement: none may.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "varnok is a full-screen 80x25 text program that writes a PC file onto an Atari
double-density data disk and reads it back, formats and verifies such disks,
writes SpartaDOS and MyDOS system areas and makes disk images. Its disks are
image files (ATR and XFD), LibDsk images and real floppy drives; a disk
definition for the host tools of USB flux controllers is included.

tallier lists the CRC-16 of files matching a pattern, with a checksum total.

The Atari side of a transfer, ATXFER.COM, ships on the data volumes.")
# The first package of each version is its release 1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libc, libstdc++, ncursesw, LibDsk from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the build keeps its debug info; the package need not
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

# The changelog and the copyright file, where Debian looks for them. The changelog's entries
# are written by hand, each with its version; scripts/package checks the newest against the
# package's version.
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
varnok_gzip(VARNOK_CHANGELOG changelog ${CMAKE_BINARY_DIR}/packaging
            ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
install(FILES ${VARNOK_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME varnok)

include(CPack)
