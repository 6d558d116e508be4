# cpack -G DEB: a Debian package of what cmake --install puts on a machine,
# for /usr, with the libraries it needs found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME sfxpack)
set(CPACK_PACKAGE_VENDOR "Moranvista")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting installers for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION
  "sfxpack builds small self-extracting installers for 32-bit Windows from your files, and lists, verifies and extracts existing ones. The package holds the program, its manual page and a CMake package with sfxpack_add_installer().")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Moranvista Install Wizard developers <sfxpack@moranvista.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
