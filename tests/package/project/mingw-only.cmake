# A usual toolchain file for Debian's mingw-w64: libraries, headers and
# packages are looked for under the Windows root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
# The package test unpacks sfxpack's package into a folder rather than
# installing it: that folder's copy of the root is a root too.
if(DEFINED ENV{SFX_TEST_PACKAGE_ROOT})
  list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{SFX_TEST_PACKAGE_ROOT}/usr/i686-w64-mingw32")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
