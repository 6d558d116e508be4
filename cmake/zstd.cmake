# zstd, one version on both sides: the host links Debian's libzstd-dev; the
# Windows build compiles the same version's source, Debian's source package of
# that libzstd-dev, which scripts/setup fetches into /usr/local/src/sfx-zstd.
#
#   sfx_zstd_decoder  the decoder alone, built for size (what the zstd stub adds)
#   sfx_zstd          the encoder besides (sfxpack)

# The version of the host's libzstd-dev names the source the Windows build
# compiles (and whose licence the Debian package carries).
set(SFX_ZSTD_SOURCE "" CACHE PATH "zstd's source, the same version as the host's libzstd-dev (scripts/setup fetches it)")
if(NOT SFX_ZSTD_SOURCE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} libzstd-dev:${arch}
                  OUTPUT_VARIABLE version RESULT_VARIABLE failed)
  if(failed OR NOT version)
    message(FATAL_ERROR "libzstd-dev is not installed: run scripts/setup")
  endif()
  set(SFX_ZSTD_SOURCE /usr/local/src/sfx-zstd/${version})
endif()
if(NOT EXISTS ${SFX_ZSTD_SOURCE}/lib/zstd.h)
  message(FATAL_ERROR "zstd's source is not in ${SFX_ZSTD_SOURCE}: run scripts/setup")
endif()
# The same release as the host's headers, checked rather than trusted.
foreach(header /usr/include/zstd.h ${SFX_ZSTD_SOURCE}/lib/zstd.h)
  file(STRINGS ${header} lines REGEX "^#define ZSTD_VERSION_(MAJOR|MINOR|RELEASE) ")
  string(REGEX REPLACE "[^0-9;]" "" numbers "${lines}")
  string(REPLACE ";" "." numbers "${numbers}")
  list(APPEND versions "${numbers}")
endforeach()
list(GET versions 0 host_version)
list(GET versions 1 source_version)
if(NOT host_version STREQUAL source_version)
  message(FATAL_ERROR "zstd's source in ${SFX_ZSTD_SOURCE} is not the host's version")
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_path(SFX_ZSTD_INCLUDE zstd.h REQUIRED)
  find_library(SFX_ZSTD_LIBRARY zstd REQUIRED)
  add_library(sfx_zstd INTERFACE)
  target_include_directories(sfx_zstd SYSTEM INTERFACE ${SFX_ZSTD_INCLUDE})
  target_link_libraries(sfx_zstd INTERFACE ${SFX_ZSTD_LIBRARY})
  add_library(sfx_zstd_decoder ALIAS sfx_zstd)
  return()
endif()

set(zlib ${SFX_ZSTD_SOURCE}/lib)
set(zstd_common ${zlib}/common/debug.c ${zlib}/common/entropy_common.c ${zlib}/common/error_private.c
                ${zlib}/common/fse_decompress.c ${zlib}/common/xxhash.c ${zlib}/common/zstd_common.c)
file(GLOB zstd_decompress ${zlib}/decompress/*.c)
file(GLOB zstd_compress ${zlib}/compress/*.c)
set(zstd_options -w -fno-strict-aliasing)
set(zstd_definitions ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM=1 ZSTD_TRACE=0)

# The stub's decoder: the smaller of zstd's decoding paths (the single-symbol
# Huffman decoder, short-offset sequences only), no error texts, nothing
# inlined by force (5 KB less; expanding under Wine takes as long within noise).
add_library(sfx_zstd_decoder STATIC ${zstd_common} ${zstd_decompress})
target_include_directories(sfx_zstd_decoder SYSTEM PUBLIC ${zlib})
target_compile_options(sfx_zstd_decoder PRIVATE ${zstd_options})
target_compile_definitions(sfx_zstd_decoder PRIVATE ${zstd_definitions} HUF_FORCE_DECOMPRESS_X1
                           ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT ZSTD_STRIP_ERROR_STRINGS ZSTD_NO_INLINE)
# Except the sequences' decoder, where it spends most of its time: in a build
# for size (the stub's) it is still built for speed, which takes 60 % off the
# time to expand a payload under Wine (57 MB: 0.171 s, then 0.064 s) for 6 KB.
set_source_files_properties(${zlib}/decompress/zstd_decompress_block.c
                            PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:MinSizeRel>:-O2>")

# sfxpack.exe's encoder, on the decoder's common part (so its zstd error
# names are stripped too); on the calling thread, as on the host.
add_library(sfx_zstd STATIC ${zstd_compress})
target_compile_options(sfx_zstd PRIVATE ${zstd_options} -O2)
target_compile_definitions(sfx_zstd PRIVATE ${zstd_definitions})
target_link_libraries(sfx_zstd PUBLIC sfx_zstd_decoder)
