# sfxpack compress / expand.
add_library(sfx_cmd_codec STATIC ${CMAKE_CURRENT_LIST_DIR}/cmd_codec.cpp)
target_link_libraries(sfx_cmd_codec PUBLIC sfx_authoring sfx_compression sfx_platform sfx_options)
