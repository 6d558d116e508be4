# cpack -G External: the installer of what a project installs. CPack installs
# the project into its staging folder, then runs this script, which packs
# every file there into <CPACK_PACKAGE_FILE_NAME>.exe; CPack copies that into
# the build folder. A project sets it up with sfxpack_cpack() (see
# sfxpackConfig.cmake), which fills the CPACK_SFXPACK_* variables read here:
#   CPACK_SFXPACK_EXECUTABLE  the sfxpack to run
#   CPACK_SFXPACK_SETUP       the installed file the installer starts, relative
#                             to the installed tree (carried as Setup.exe)
#   CPACK_SFXPACK_OPTIONS     further pack options
# The file's properties come from CPACK_PACKAGE_NAME, CPACK_PACKAGE_VERSION,
# CPACK_PACKAGE_VENDOR and CPACK_PACKAGE_DESCRIPTION_SUMMARY unless the
# options give them.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "sfxpack: the project installs no files: there is nothing to pack")
endif()

set(command "${CPACK_SFXPACK_EXECUTABLE}" pack -o "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
if(CPACK_SFXPACK_SETUP)
  if(NOT "${CPACK_SFXPACK_SETUP}" IN_LIST files)
    message(FATAL_ERROR "sfxpack: SETUP ${CPACK_SFXPACK_SETUP} is not among the installed files")
  endif()
endif()
string(TOLOWER "${CPACK_SFXPACK_OPTIONS}" given)
foreach(pair IN ITEMS "ProductName;CPACK_PACKAGE_NAME" "FileVersion;CPACK_PACKAGE_VERSION"
                      "ProductVersion;CPACK_PACKAGE_VERSION" "CompanyName;CPACK_PACKAGE_VENDOR"
                      "FileDescription;CPACK_PACKAGE_DESCRIPTION_SUMMARY")
  list(GET pair 0 key)
  list(GET pair 1 variable)
  string(TOLOWER "${key}=" prefix)
  if(NOT "${${variable}}" STREQUAL "" AND NOT given MATCHES "(^|;)${prefix}")
    list(APPEND command --version-info "${key}=${${variable}}")
  endif()
endforeach()
list(APPEND command ${CPACK_SFXPACK_OPTIONS})

# Files in folders are carried as a tree (-r -C, where this sfxpack has
# them), under their paths; files of one folder as they are.
set(nested "")
foreach(file IN LISTS files)
  if(file MATCHES "/")
    list(APPEND nested "${file}")
  endif()
endforeach()
if(nested)
  execute_process(COMMAND "${CPACK_SFXPACK_EXECUTABLE}" pack --help OUTPUT_VARIABLE help)
  if(NOT help MATCHES "(^|\n) +-r,")
    list(GET nested 0 first)
    message(FATAL_ERROR "sfxpack: the installed tree has files in folders (${first}), and this sfxpack carries "
                        "the files of one folder: install them into one")
  endif()
  # The tree's paths are relative to it.
  if(CPACK_SFXPACK_SETUP)
    list(APPEND command --as "${CPACK_SFXPACK_SETUP}=Setup.exe")
  endif()
  list(APPEND command -r -C "${tree}" -- .)
else()
  if(CPACK_SFXPACK_SETUP)
    list(APPEND command --as "${tree}/${CPACK_SFXPACK_SETUP}=Setup.exe")
  endif()
  list(APPEND command --)
  foreach(file IN LISTS files)
    list(APPEND command "${tree}/${file}")
  endforeach()
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sfxpack: packing ${CPACK_PACKAGE_FILE_NAME}.exe failed")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
