# sfxpack compress / expand, and the stdio streams they run over.
add_library(sfx_cmd_codec STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cmd_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/std_streams.cpp
)
target_link_libraries(sfx_cmd_codec PUBLIC sfx_compression sfx_platform sfx_options)
