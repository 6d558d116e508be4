# sfxpack's CMake package as a cross build finds it under the Windows root
# (<prefix>/<root>/lib/cmake/sfxpack, for toolchain files that search
# packages there only): the package itself is <prefix>/lib/cmake/sfxpack.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../lib/cmake/sfxpack/sfxpackConfig.cmake")
