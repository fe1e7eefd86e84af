target_sources(runner PRIVATE
  bench.cpp
  capture.cpp
  case_exit.cpp
  command_trace.cpp
  console_run.cpp
  console_write.cpp
  early_stop.cpp
  env_number.cpp
  failure_backtrace.cpp
  listing.cpp
  log_file.cpp
  panic.cpp
  raised_failure.cpp
  run_test.cpp
  selection.cpp
  shuffle.cpp
  test_descriptor.cpp
  test_result.cpp
  test_main.cpp
  utf8.cpp
)

if(NATIVE_VESK_TESTS)
  add_executable(runner_core_test
    capture_test.cpp
    console_run_test.cpp
    failure_backtrace_test.cpp
    fake_formatter.h
    listing_test.cpp
    log_file_test.cpp
    misbehaving_cases_test.cpp
    panic_test.cpp
    run_test_test.cpp
    selection_test.cpp
    shuffle_test.cpp
    test_main_test.cpp
    test_result_test.cpp
    utf8_test.cpp
  )
  target_link_libraries(runner_core_test PRIVATE runner GTest::gtest_main)
  target_compile_definitions(runner_core_test PRIVATE
    RUNNER_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(runner_core_test)
endif()

if(NATIVE_VESK_TESTS)
  add_executable(command_trace_test command_trace_test.cpp)
  target_link_libraries(command_trace_test PRIVATE runner GTest::gtest_main)
  gtest_discover_tests(command_trace_test)
endif()
