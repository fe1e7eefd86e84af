# The machine-readable reports of the built suite, passing (against the reference vesk) and
# failing (against a missing tool): every JSON line must parse and every JUnit document must
# satisfy the schema.
find_program(XMLLINT xmllint REQUIRED)
add_executable(reports_e2e_test
  ${CMAKE_CURRENT_LIST_DIR}/reports_e2e_test.cpp
  ${PROJECT_SOURCE_DIR}/runner/format/json_check.cpp
)
target_link_libraries(reports_e2e_test PRIVATE runner platform GTest::gtest_main)
target_compile_definitions(reports_e2e_test PRIVATE
  "NATIVE_VESK_EXE=\"$<TARGET_FILE:native_vesk>\""
  "NATIVE_VESK_MISSING_TOOL=\"$<TARGET_FILE:native_vesk_missing_tool>\""
  "XMLLINT_EXE=\"${XMLLINT}\""
  "JUNIT_SCHEMA=\"${CMAKE_CURRENT_LIST_DIR}/junit-10.xsd\"")
add_dependencies(reports_e2e_test native_vesk native_vesk_missing_tool)
gtest_discover_tests(reports_e2e_test PROPERTIES TIMEOUT 600)
