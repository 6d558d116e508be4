# sfxpack's compress and expand over real files.
if(TARGET sfx_cmd_codec)
  sfx_add_test(cmd_codec_test cmd_codec_test.cpp)
  target_link_libraries(cmd_codec_test PRIVATE sfx_cmd_codec)
endif()
