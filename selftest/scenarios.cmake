# The scenario tool, the suite built against it (and against a tool that does not exist), and
# the tests that run those suites and read their reports.
add_executable(scenario_tool scenario_tool.cpp)
target_link_libraries(scenario_tool PRIVATE platform)

native_vesk_add_suite(native_vesk_scenarios "$<TARGET_FILE:scenario_tool>")
add_dependencies(native_vesk_scenarios scenario_tool)
native_vesk_add_suite(native_vesk_missing_tool "${CMAKE_CURRENT_BINARY_DIR}/no-such-vesk")

add_executable(scenarios_test
  backtrace_test.cpp
  ctest_cases_test.cpp
  scenarios_test.cpp
  suite_environment_test.cpp
  suite_run.cpp
)
target_compile_definitions(scenarios_test PRIVATE
  "NATIVE_VESK_SCENARIOS=\"$<TARGET_FILE:native_vesk_scenarios>\""
  "NATIVE_VESK_MISSING_TOOL=\"$<TARGET_FILE:native_vesk_missing_tool>\""
  "SELFTEST_TESTDATA=\"${CMAKE_CURRENT_SOURCE_DIR}/testdata\""
  "CTEST_COMMAND=\"${CMAKE_CTEST_COMMAND}\""
  "NATIVE_VESK_TESTS_MODULE=\"${PROJECT_SOURCE_DIR}/cmake/native_vesk_tests.cmake\""
  "BUILD_DIR=\"${PROJECT_BINARY_DIR}\"")
target_link_libraries(scenarios_test PRIVATE platform GTest::gtest_main)
add_dependencies(scenarios_test native_vesk_scenarios native_vesk_missing_tool)
gtest_discover_tests(scenarios_test)

# POSIX: what a suite run leaves behind when it ends a tool, stops early or is interrupted.
if(NOT WIN32)
  add_executable(exit_cleanup_test
    exit_cleanup_test.cpp
    suite_run.cpp
  )
  target_compile_definitions(exit_cleanup_test PRIVATE
    "NATIVE_VESK_SCENARIOS=\"$<TARGET_FILE:native_vesk_scenarios>\"")
  target_link_libraries(exit_cleanup_test PRIVATE platform GTest::gtest_main)
  add_dependencies(exit_cleanup_test native_vesk_scenarios)
  gtest_discover_tests(exit_cleanup_test)
endif()
