# `cpack -G DEB` in the build folder makes a Debian package of both programs:
# stripped, installed under /usr, its dependencies read from the built
# programs by dpkg-shlibdeps (dpkg-dev).
set(DORVANE_PACKAGE_MAINTAINER "The Dorvane developers <dorvane@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvane)
set(CPACK_PACKAGE_VENDOR "The Dorvane developers")
set(CPACK_PACKAGE_CONTACT "${DORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resolve a cloud-disk share link and download the file")
set(CPACK_PACKAGE_DESCRIPTION
    "Dorvane turns a share link of a public cloud-disk service into the file's name, size,
MD5 and download address by asking a resolver web service, and downloads the file in
resumable HTTP range chunks, checking its MD5. It has a window (dorvane) and a
command-line program (dorvane-get).")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only what `cmake --install` puts in place, never the build's own folders.
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
