# sfxpack's compress and expand over real files.
if(TARGET sfx_cmd_codec)
  sfx_add_test(cmd_codec_test cmd_codec_test.cpp)
  target_link_libraries(cmd_codec_test PRIVATE sfx_cmd_codec)
endif()
# The payload as pack writes it, against the file sources' own store side.
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(payload_build_test payload_build_test.cpp)
  target_link_libraries(payload_build_test PRIVATE sfx_authoring)
  target_include_directories(payload_build_test PRIVATE ${PROJECT_SOURCE_DIR})
  sfx_add_test(record_arena_test record_arena_test.cpp)
  target_link_libraries(record_arena_test PRIVATE sfx_platform)
endif()
