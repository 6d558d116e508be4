# The compression module: the block codec against its plain reference coder,
# and the compressed stream.
sfx_add_test(compression_test lzrw1kh_test.cpp compress_stream_test.cpp lzrw1kh_levels_test.cpp)
target_link_libraries(compression_test PRIVATE sfx_compression sfx_test_support)
target_include_directories(compression_test PRIVATE ${PROJECT_SOURCE_DIR})
