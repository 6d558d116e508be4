# sfxpack's CMake package, for projects that build Windows programs:
#
#   find_package(sfxpack CONFIG REQUIRED)
#   sfxpack_add_installer(<target> OUTPUT <file.exe> FILES <file>... [keywords...])
#
# gives the imported program sfxpack::sfxpack and the function below. The
# program is found relative to this file (<prefix>/lib/cmake/sfxpack), so the
# package works wherever it was installed or unpacked. A cross build whose
# toolchain file looks for packages only under the Windows root
# (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY) finds this file through the one
# the package also puts there (<root>/lib/cmake/sfxpack), which includes it.
get_filename_component(_sfxpack_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET sfxpack::sfxpack)
  add_executable(sfxpack::sfxpack IMPORTED GLOBAL)
  set_target_properties(sfxpack::sfxpack PROPERTIES IMPORTED_LOCATION "${_sfxpack_prefix}/bin/sfxpack")
endif()
set(SFXPACK_EXECUTABLE "${_sfxpack_prefix}/bin/sfxpack")
set(SFXPACK_CPACK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/sfxpackCPack.cmake")
unset(_sfxpack_prefix)

# sfxpack_cpack([SETUP <installed file>] [OPTIONS <pack option>...])
#
# Called before include(CPack): makes `cpack -G External` pack everything the
# project installs into one installer, <CPACK_PACKAGE_FILE_NAME>.exe in the
# build folder. SETUP names the installed file the installer starts,
# relative to the installed tree (bin/setup.exe); OPTIONS are further pack
# options (--title "Acme 2.5", --icon /path/acme.ico, ...). The installer's
# file properties come from CPACK_PACKAGE_NAME, CPACK_PACKAGE_VERSION,
# CPACK_PACKAGE_VENDOR and CPACK_PACKAGE_DESCRIPTION_SUMMARY unless OPTIONS
# give --version-info of them.
function(sfxpack_cpack)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SETUP" "OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "sfxpack_cpack: unknown keyword ${first} (known: SETUP OPTIONS)")
  endif()
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${SFXPACK_CPACK_SCRIPT}" PARENT_SCOPE)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON PARENT_SCOPE)
  get_target_property(tool sfxpack::sfxpack IMPORTED_LOCATION)
  set(CPACK_SFXPACK_EXECUTABLE "${tool}" PARENT_SCOPE)
  set(CPACK_SFXPACK_SETUP "${arg_SETUP}" PARENT_SCOPE)
  set(CPACK_SFXPACK_OPTIONS "${arg_OPTIONS}" PARENT_SCOPE)
endfunction()

# sfxpack_add_installer(<target> OUTPUT <file.exe>
#   [SETUP <file>] [FILES <file>...] [STORE <file>...] [DIRECTORY <dir>]
#   [AS <file>=<name>...] [RAW <file>...] [STORE_ALL]
#   [LEVEL <1-9> | BEST] [ZSTD] [CODEPAGE <n>] [JOBS <n>] [STUB <exe>]
#   [VERSION_INFO <key>=<value>...] [ICON <file.ico>] [TITLE <text>] [TEXTS <file>]
#   [RUN <name>] [ARGS <text>] [PASS_ARGS] [PRIVATE] [WAIT] [CLEANUP] [SILENT] [ADMIN]
#   [POST_PACK <command> [<arg>...]])
#
# Adds <target>, part of "all", that packs the installer <file.exe> from the
# files it carries, and packs it again whenever one of them, a file an option
# names, or sfxpack changes. Files may be generator expressions
# ($<TARGET_FILE:app>); relative paths start from the current source folder,
# a relative OUTPUT from the current binary folder. An unknown keyword fails
# at configure time.
#
# What is carried, in this order:
#   SETUP      a file carried as Setup.exe: the program the installer starts
#   FILES      files carried compressed, extracted under their own names
#   STORE      files carried as they are, without compression
#   DIRECTORY  a folder carried with everything in it, its paths relative to
#              it (-r -C <dir> .); SETUP, RAW and AS then name files inside
#              it by those paths (bin/setup.exe); FILES and STORE are refused
#              beside it: put such files into the folder
# How (each keyword is the pack option of the same name, see man sfxpack):
#   AS <file>=<name>   <file> (as named in SETUP, FILES or STORE) is extracted as <name>
#   RAW <file>...      these files (named in FILES) are stored raw (--raw)
#   STORE_ALL          every file raw (--store)
#   LEVEL, BEST, ZSTD, CODEPAGE, JOBS, STUB: --level, --best, --zstd, --codepage, --jobs, --stub
# Branding:
#   VERSION_INFO <key>=<value>...  the file's properties (--version-info). When not
#          given, ProductName is PROJECT_NAME, and FileVersion and ProductVersion
#          are PROJECT_VERSION (when the project has one).
#   ICON, TITLE, TEXTS: --icon, --title, --texts
# Launch: RUN, ARGS, PASS_ARGS, PRIVATE, WAIT, CLEANUP, SILENT, ADMIN: --run,
#   --args, --pass-args, --private, --wait, --cleanup, --silent, --admin.
# After packing:
#   POST_PACK <command> [<arg>...]  runs once the installer is packed, e.g. to sign
#          it. In its arguments @PACKED@ is the installer as packed and @OUTPUT@
#          the file to write: a command that names @OUTPUT@ writes it (osslsigncode
#          sign -in @PACKED@ -out @OUTPUT@); one that does not changes @PACKED@ in
#          place. Further commands follow after COMMAND, as in add_custom_command;
#          POST_PACK comes last. <file.exe> is replaced only when they succeed.
function(sfxpack_add_installer target)
  set(flags STORE_ALL BEST ZSTD PASS_ARGS PRIVATE WAIT CLEANUP SILENT ADMIN)
  set(values OUTPUT SETUP DIRECTORY LEVEL CODEPAGE JOBS STUB ICON TITLE TEXTS RUN ARGS)
  set(lists FILES STORE AS RAW VERSION_INFO POST_PACK)
  cmake_parse_arguments(PARSE_ARGV 1 arg "${flags}" "${values}" "${lists}")
  set(fn "sfxpack_add_installer(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "${fn}: unknown keyword ${first} (known: ${flags} ${values} ${lists})")
  endif()
  # A keyword CMake does not know, after a list of files, reads as one more
  # file: a word in capitals that names no file is taken for a keyword.
  foreach(list IN ITEMS FILES STORE RAW)
    foreach(file IN LISTS arg_${list})
      if(file MATCHES "^[A-Z][A-Z0-9_]+$" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
        message(FATAL_ERROR "${fn}: unknown keyword ${file} (or no file ${file} in ${CMAKE_CURRENT_SOURCE_DIR})")
      endif()
    endforeach()
  endforeach()
  foreach(keyword IN LISTS values)
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${fn}: ${keyword} takes a value")
    endif()
  endforeach()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "${fn}: OUTPUT is required")
  endif()
  if(NOT arg_FILES AND NOT arg_SETUP AND NOT arg_STORE AND NOT arg_DIRECTORY)
    message(FATAL_ERROR "${fn}: no files to carry: give SETUP, FILES, STORE or DIRECTORY")
  endif()
  if(arg_DIRECTORY AND (arg_FILES OR arg_STORE))
    message(FATAL_ERROR "${fn}: FILES and STORE do not go with DIRECTORY: put those files into ${arg_DIRECTORY}")
  endif()
  if(DEFINED arg_LEVEL AND arg_BEST)
    message(FATAL_ERROR "${fn}: LEVEL and BEST do not go together")
  endif()

  # A path as the command line will name it: generator expressions as they
  # are, other relative paths from the source folder; inside a DIRECTORY's
  # tree, its path there.
  macro(_sfxpack_path path out)
    if("${path}" MATCHES "^\\$<" OR IS_ABSOLUTE "${path}")
      set(${out} "${path}")
    else()
      set(${out} "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    endif()
  endmacro()
  macro(_sfxpack_carried path out)
    if(arg_DIRECTORY)
      set(${out} "${path}")
    else()
      _sfxpack_path("${path}" ${out})
    endif()
  endmacro()

  set(files "")
  set(options "")
  set(depends "")
  if(arg_SETUP)
    _sfxpack_carried("${arg_SETUP}" path)
    if(NOT arg_DIRECTORY)
      list(APPEND files "${path}")
    endif()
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
  list(APPEND depends ${files})
  foreach(file IN LISTS arg_RAW)
    _sfxpack_carried("${file}" path)
    list(APPEND options --raw "${path}")
  endforeach()
  foreach(rename IN LISTS arg_AS)
    string(FIND "${rename}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "${fn}: AS ${rename}: expected <file>=<name>")
    endif()
    string(SUBSTRING "${rename}" 0 ${eq} file)
    math(EXPR after "${eq} + 1")
    string(SUBSTRING "${rename}" ${after} -1 name)
    _sfxpack_carried("${file}" path)
    list(APPEND options --as "${path}=${name}")
  endforeach()
  if(arg_DIRECTORY)
    _sfxpack_path("${arg_DIRECTORY}" path)
    # The tree's files, so that a changed one packs again.
    file(GLOB_RECURSE tree LIST_DIRECTORIES false CONFIGURE_DEPENDS "${path}/*")
    list(APPEND depends ${tree})
    list(APPEND options -r -C "${path}")
    list(APPEND files .)
  endif()

  # Options that name a file are paths from the source folder too.
  foreach(pair IN ITEMS "STUB;--stub" "ICON;--icon" "TEXTS;--texts")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      _sfxpack_path("${arg_${keyword}}" path)
      list(APPEND options ${option} "${path}")
      list(APPEND depends "${path}")
    endif()
  endforeach()
  # As --option=VALUE: a title or arguments may start with "-".
  foreach(pair IN ITEMS "LEVEL;--level" "CODEPAGE;--codepage" "JOBS;--jobs" "TITLE;--title" "RUN;--run"
                        "ARGS;--args")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(DEFINED arg_${keyword})
      list(APPEND options "${option}=${arg_${keyword}}")
    endif()
  endforeach()
  foreach(flag IN LISTS flags)
    if(arg_${flag})
      if(flag STREQUAL "STORE_ALL")
        list(APPEND options --store)
      else()
        string(TOLOWER "${flag}" option)
        string(REPLACE "_" "-" option "${option}")
        list(APPEND options --${option})
      endif()
    endif()
  endforeach()

  # The file's properties: the author's, then the project's name and version
  # where the author gave none.
  set(given "")
  foreach(item IN LISTS arg_VERSION_INFO)
    string(FIND "${item}" "=" eq)
    if(item MATCHES "^[A-Z][A-Z0-9_]+$")
      message(FATAL_ERROR "${fn}: unknown keyword ${item}")
    elseif(eq LESS 1)
      message(FATAL_ERROR "${fn}: VERSION_INFO ${item}: expected <key>=<value>")
    endif()
    string(SUBSTRING "${item}" 0 ${eq} key)
    string(TOLOWER "${key}" key)
    list(APPEND given "${key}")
    list(APPEND options --version-info "${item}")
  endforeach()
  set(defaults "")
  if(NOT "productname" IN_LIST given AND NOT "${PROJECT_NAME}" STREQUAL "")
    list(APPEND defaults "ProductName=${PROJECT_NAME}")
  endif()
  if(NOT "${PROJECT_VERSION}" STREQUAL "")
    foreach(key IN ITEMS FileVersion ProductVersion)
      string(TOLOWER "${key}" lower)
      if(NOT lower IN_LIST given)
        list(APPEND defaults "${key}=${PROJECT_VERSION}")
      endif()
    endforeach()
  endif()
  foreach(item IN LISTS defaults)
    list(APPEND options --version-info "${item}")
  endforeach()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  # sfxpack writes beside the installer first: its folder must be there.
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  get_target_property(tool sfxpack::sfxpack IMPORTED_LOCATION)

  # With a step after packing, the installer is packed beside the output and
  # takes its place only once that step has succeeded, so that a failed step
  # leaves nothing a later build would take for done.
  set(packed "${output}")
  set(steps "")
  set(byproducts "")
  if(arg_POST_PACK)
    set(packed "${output}.packed")
    set(result "${packed}")
    string(FIND "${arg_POST_PACK}" "@OUTPUT@" names_output)
    if(NOT names_output EQUAL -1)
      set(result "${output}.post")
    endif()
    set(command "")
    foreach(word IN LISTS arg_POST_PACK)
      string(REPLACE "@PACKED@" "${packed}" word "${word}")
      string(REPLACE "@OUTPUT@" "${result}" word "${word}")
      list(APPEND command "${word}")
    endforeach()
    list(APPEND steps COMMAND ${command} COMMAND "${CMAKE_COMMAND}" -E rename "${result}" "${output}")
    list(APPEND byproducts "${packed}" "${result}")
    list(REMOVE_DUPLICATES byproducts)
  endif()

  # The targets named in generator expressions among the files are built
  # first; DEPENDS repacks when a file changes.
  add_custom_command(OUTPUT "${output}"
    COMMAND sfxpack::sfxpack pack -o "${packed}" ${options} -- ${files}
    ${steps}
    BYPRODUCTS ${byproducts}
    DEPENDS ${depends} "${tool}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "Packing the installer ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
