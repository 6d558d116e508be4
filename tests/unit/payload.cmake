# File sources, the payload form and the writer.
if(NOT CMAKE_CROSSCOMPILING)
  sfx_add_test(payload_test filesrc_test.cpp writer_test.cpp checksums_test.cpp)
  target_link_libraries(payload_test PRIVATE sfx_payload sfx_test_support)
  target_include_directories(payload_test PRIVATE ${PROJECT_SOURCE_DIR})
  # The Windows build beside this one (scripts/build makes both) carries the demo payload.
  target_compile_definitions(payload_test PRIVATE SFX_WIN32_RESOURCES="${CMAKE_BINARY_DIR}/../win32/resources")
endif()
# The carried-name rule and the code pages under it, on both systems.
sfx_add_test(names_test names_test.cpp codepage_test.cpp textform_test.cpp)
target_link_libraries(names_test PRIVATE sfx_payload)
# Expanding ahead on several threads, against DecompressData, on both systems.
sfx_add_test(expand_ahead_test expand_ahead_test.cpp)
target_link_libraries(expand_ahead_test PRIVATE sfx_payload sfx_test_support)
target_include_directories(expand_ahead_test PRIVATE ${PROJECT_SOURCE_DIR})
