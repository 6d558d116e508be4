# The framework. Streams and files run on both backends; the component model,
# the reader and the writer over the host backend, whose resources the tests set up.
sfx_add_test(streams_test streams_test.cpp)
target_link_libraries(streams_test PRIVATE sfx_platform)
target_include_directories(streams_test PRIVATE ${PROJECT_SOURCE_DIR})

if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(platform_test reader_test.cpp)
  target_link_libraries(platform_test PRIVATE sfx_platform)
  target_include_directories(platform_test PRIVATE ${PROJECT_SOURCE_DIR})
  sfx_add_test(controls_test controls_test.cpp)
  target_link_libraries(controls_test PRIVATE sfx_platform)
  target_include_directories(controls_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()

sfx_add_test(threads_test threads_test.cpp)
target_link_libraries(threads_test PRIVATE sfx_platform)
target_include_directories(threads_test PRIVATE ${PROJECT_SOURCE_DIR})

sfx_add_test(exceptions_test exceptions_test.cpp)
target_link_libraries(exceptions_test PRIVATE sfx_platform)

sfx_add_test(write_behind_test write_behind_test.cpp)
target_link_libraries(write_behind_test PRIVATE sfx_platform)
target_include_directories(write_behind_test PRIVATE ${PROJECT_SOURCE_DIR})
