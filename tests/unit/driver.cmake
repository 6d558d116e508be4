# The status window and the install sequence over the headless backend.
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(driver_test driver_test.cpp)
  target_link_libraries(driver_test PRIVATE sfx_driver)
  target_include_directories(driver_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(driver_test PRIVATE SFX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
