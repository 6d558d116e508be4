# The Win32 backend of the OS seam, cross-built and run under Wine.
if(WIN32)
  sfx_add_test(os_win32_test os_win32_test.cpp os_win32_test.rc)
  target_link_libraries(os_win32_test PRIVATE sfx_platform)
endif()
