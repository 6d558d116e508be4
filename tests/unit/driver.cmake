# The status window and the install sequence over the headless backend.
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(driver_test main_form_test.cpp)
  target_link_libraries(driver_test PRIVATE sfx_driver)
  target_include_directories(driver_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(driver_test PRIVATE SFX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The installer's own handling of the C++ library's errors, in its real build.
if(WIN32)
  add_executable(library_errors_probe library_errors_probe.cpp)
  target_link_libraries(library_errors_probe PRIVATE sfx_driver sfx_options)
  target_include_directories(library_errors_probe PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME LibraryErrors.SameTypesAndTexts COMMAND library_errors_probe)
  set_tests_properties(LibraryErrors.SameTypesAndTexts PROPERTIES PASS_REGULAR_EXPRESSION "^passed")
endif()
