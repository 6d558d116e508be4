# cpack -G DEB: a Debian package of what cmake --install puts on a machine,
# for /usr, with the libraries it needs found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME sfxpack)
set(CPACK_PACKAGE_VENDOR "Moranvista")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting installers for 32-bit Windows")
# Lines as the control file shows them: an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
sfxpack packs your files into one small Windows program, an installer:
run on the customer's machine, it shows a status window, writes the files
into the user's temporary folder, checks them, and starts the setup
program it carried, Setup.exe.

The installer can carry your version information, icon, window title and
texts, and be signed afterwards. sfxpack also lists, verifies and extracts
existing installers, and runs on Linux as on Windows.

The package holds the program (the installer it builds is inside it), its
manual page, and a CMake package whose sfxpack_add_installer() makes an
installer as a step of a project's build, cross builds for Windows included.]])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Moranvista Install Wizard developers <sfxpack@moranvista.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
