# File sources, the payload form and the writer.
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(payload_test payload_test.cpp writer_test.cpp)
  target_link_libraries(payload_test PRIVATE sfx_payload)
  target_include_directories(payload_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()
