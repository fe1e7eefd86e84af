# Approval tests: whole reports of the built suites against the baselines in approvals/.
# scripts/approve turns every approvals/*.unapproved.txt that a failing run left into the new
# baseline.
add_executable(synthetic_suite ${CMAKE_CURRENT_LIST_DIR}/synthetic_suite.cpp)
target_link_libraries(synthetic_suite PRIVATE runner platform)

add_executable(approvals_test
  ${CMAKE_CURRENT_LIST_DIR}/approval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/approval_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/approvals_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_help_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suite_run.cpp
)
target_link_libraries(approvals_test PRIVATE platform GTest::gtest_main)
target_include_directories(approvals_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(approvals_test PRIVATE
  "NATIVE_VESK_EXE=\"$<TARGET_FILE:native_vesk>\""
  "NATIVE_VESK_SCENARIOS=\"$<TARGET_FILE:native_vesk_scenarios>\""
  "SYNTHETIC_SUITE_EXE=\"$<TARGET_FILE:synthetic_suite>\""
  "APPROVALS_DIR=\"${CMAKE_CURRENT_LIST_DIR}/approvals\""
  "BUILD_DIR=\"${PROJECT_BINARY_DIR}\"")
add_dependencies(approvals_test native_vesk native_vesk_scenarios synthetic_suite)
gtest_discover_tests(approvals_test PROPERTIES TIMEOUT 300)
