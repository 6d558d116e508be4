# The compression module: the block codec against its plain reference coder,
# and the compressed stream.
sfx_add_test(compression_test
  compression_test.cpp
  compress_stream_test.cpp
  lzrw1kh_levels_test.cpp
  lzrw1kh_reference.cpp
  allocation_counter.cpp
)
target_link_libraries(compression_test PRIVATE sfx_compression)
target_include_directories(compression_test PRIVATE ${PROJECT_SOURCE_DIR})

# The fuzz targets' replay drivers over their committed seeds, so that every
# test run replays them. The fuzz folder is added here unless the fuzzing
# build added it already.
get_property(sfx_fuzz_added GLOBAL PROPERTY SFX_FUZZ_ADDED)
if(NOT sfx_fuzz_added)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()

# sfxpack's compress and expand over real files.
if(TARGET sfx_cmd_codec)
  sfx_add_test(cmd_codec_test cmd_codec_test.cpp)
  target_link_libraries(cmd_codec_test PRIVATE sfx_cmd_codec)
endif()
