# The framework: the component model, the reader and the writer (over the
# host backend, whose resources and windows the tests set up).
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(platform_test reader_test.cpp)
  target_link_libraries(platform_test PRIVATE sfx_platform)
  target_include_directories(platform_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()
