# Windows: the platform layer with its Win32 sources, and the Windows platform tests, in place of
# the POSIX ones. Included by platform/CMakeLists.txt.
add_library(platform STATIC
  arguments_win32.cpp
  backtrace_win32.cpp
  broken_pipe_win32.cpp
  console_text.cpp
  console_win32.cpp
  environment_block.cpp
  environment_win32.cpp
  filesystem.cpp
  filesystem_win32.cpp
  handle_win32.cpp
  interrupts_win32.cpp
  launch_win32.cpp
  os_error_win32.cpp
  paths_win32.cpp
  shell_win32.cpp
  process.cpp
  process_win32.cpp
  standard_streams_win32.cpp
  support_win32.cpp
  thread_identity.cpp
  thread_win32.cpp
  windows_command_line.cpp
)
target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
# shell32: CommandLineToArgvW.
target_link_libraries(platform PUBLIC Threads::Threads shell32)
# Windows 10 is the oldest system served; the UTF-16 entry points are named explicitly.
target_compile_definitions(platform PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(NATIVE_VESK_TESTS)
  # The child program the process tests start, in place of system programs whose output varies.
  add_executable(platform_test_child test_child_win32.cpp)
  target_link_libraries(platform_test_child PRIVATE platform)
  target_compile_definitions(platform_test_child PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

  add_executable(platform_test
    backtrace_win32_test.cpp
    batch_file_win32_test.cpp
    console_text_test.cpp
    environment_block_test.cpp
    process_win32_test.cpp
    system_win32_test.cpp
    thread_win32_test.cpp
    windows_command_line_test.cpp
  )
  target_link_libraries(platform_test PRIVATE platform GTest::gtest_main)
  target_compile_definitions(platform_test PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  add_dependencies(platform_test platform_test_child)
  gtest_discover_tests(platform_test DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
