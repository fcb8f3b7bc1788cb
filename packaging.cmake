# The Debian package: `cpack -G DEB` in a build tree makes varnok_VERSION_ARCH.deb from what
# `cmake --install` puts in place.
set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VENDOR "The varnok developers")
set(CPACK_PACKAGE_CONTACT "The varnok developers <varnok@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "move files between a PC and an Atari 8-bit computer on double-density disks")
# The long description; CPack puts the summary above it and formats the lines for Debian.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "varnok is a full-screen 80x25 text program that writes a PC file onto an Atari
double-density data disk and reads it back, formats and verifies such disks,
writes SpartaDOS and MyDOS system areas and makes .xfd images. Its disks are
.atr and .xfd image files, LibDsk images and real floppy drives; a disk
definition for the host tools of USB flux controllers is included.

tallier lists the CRC-16 of files matching a pattern, with a checksum total.

The Atari side of a transfer, ATXFER.COM, ships on the data volumes.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libc, libstdc++, ncursesw, LibDsk from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the build keeps its debug info; the package need not
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
