# sfxpack's CMake package, for projects that build Windows programs:
#
#   find_package(sfxpack CONFIG REQUIRED)
#   sfxpack_add_installer(<target> OUTPUT <file.exe> FILES <file>...
#                         [SETUP <file>] [STORE <file>...] [AS <file>=<name>...])
#
# gives the imported program sfxpack::sfxpack and the function below. The
# program is found relative to this file (<prefix>/lib/cmake/sfxpack), so the
# package works wherever it was installed or unpacked.
get_filename_component(_sfxpack_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET sfxpack::sfxpack)
  add_executable(sfxpack::sfxpack IMPORTED GLOBAL)
  set_target_properties(sfxpack::sfxpack PROPERTIES IMPORTED_LOCATION "${_sfxpack_prefix}/bin/sfxpack")
endif()
set(SFXPACK_EXECUTABLE "${_sfxpack_prefix}/bin/sfxpack")
unset(_sfxpack_prefix)

# sfxpack_add_installer(<target> OUTPUT <file.exe> FILES <file>...
#                       [SETUP <file>] [STORE <file>...] [AS <file>=<name>...])
#
# Adds <target>, part of "all", that packs the installer <file.exe> from the
# files it carries, and packs it again whenever one of them or sfxpack
# changes. Files may be generator expressions ($<TARGET_FILE:app>); relative
# paths start from the current source folder, a relative OUTPUT from the
# current binary folder.
#   FILES  the files to carry, compressed, extracted under their own names
#   SETUP  a file carried as Setup.exe: the program the installer starts
#   STORE  files carried as they are, without compression
#   AS     <file>=<name>: <file> (as named in FILES, SETUP or STORE) is
#          extracted as <name>
# The files are carried in this order: SETUP, FILES, STORE.
function(sfxpack_add_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;SETUP" "FILES;STORE;AS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sfxpack_add_installer(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "sfxpack_add_installer(${target}): OUTPUT is required")
  endif()
  if(NOT arg_FILES AND NOT arg_SETUP AND NOT arg_STORE)
    message(FATAL_ERROR "sfxpack_add_installer(${target}): no files to carry: give FILES, SETUP or STORE")
  endif()

  # A path as the command line will name it: generator expressions as they
  # are, other relative paths from the source folder.
  macro(_sfxpack_path path out)
    if("${path}" MATCHES "^\\$<" OR IS_ABSOLUTE "${path}")
      set(${out} "${path}")
    else()
      set(${out} "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    endif()
  endmacro()

  set(files "")
  set(options "")
  if(arg_SETUP)
    _sfxpack_path("${arg_SETUP}" path)
    list(APPEND files "${path}")
    list(APPEND options --as "${path}=Setup.exe")
  endif()
  foreach(file IN LISTS arg_FILES)
    _sfxpack_path("${file}" path)
    list(APPEND files "${path}")
  endforeach()
  foreach(file IN LISTS arg_STORE)
    _sfxpack_path("${file}" path)
    list(APPEND files "${path}")
    list(APPEND options --raw "${path}")
  endforeach()
  foreach(rename IN LISTS arg_AS)
    string(FIND "${rename}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "sfxpack_add_installer(${target}): AS ${rename}: expected <file>=<name>")
    endif()
    string(SUBSTRING "${rename}" 0 ${eq} file)
    math(EXPR after "${eq} + 1")
    string(SUBSTRING "${rename}" ${after} -1 name)
    _sfxpack_path("${file}" path)
    list(APPEND options --as "${path}=${name}")
  endforeach()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  # sfxpack writes beside the installer first: its folder must be there.
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  get_target_property(tool sfxpack::sfxpack IMPORTED_LOCATION)
  # The targets named in generator expressions among the files are built
  # first; DEPENDS repacks when a file changes.
  add_custom_command(OUTPUT "${output}"
    COMMAND sfxpack::sfxpack pack -o "${output}" ${options} -- ${files}
    DEPENDS ${files} "${tool}"
    COMMENT "Packing the installer ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
