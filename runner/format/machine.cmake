# JSON event lines and the JUnit document.
target_sources(runner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/machine_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/junit_formatter.cpp
)

if(NATIVE_VESK_TESTS)
  add_executable(format_machine_test
    ${CMAKE_CURRENT_LIST_DIR}/json_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/machine_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_formatter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/junit_formatter_test.cpp
  )
  target_link_libraries(format_machine_test PRIVATE runner GTest::gtest_main)
  target_compile_definitions(format_machine_test PRIVATE
    MACHINE_TESTDATA_DIR="${CMAKE_CURRENT_LIST_DIR}/testdata")
  gtest_discover_tests(format_machine_test)

  # The golden JUnit documents, and so the formatter's output, must satisfy the schema that
  # report readers check against.
  find_program(XMLLINT xmllint REQUIRED)
  set(junit_goldens
    passing failing show_output timed ignored fail_fast names)
  foreach(golden IN LISTS junit_goldens)
    add_test(NAME junit_schema_${golden}
      COMMAND ${XMLLINT} --noout --schema ${PROJECT_SOURCE_DIR}/selftest/junit-10.xsd
              ${CMAKE_CURRENT_LIST_DIR}/testdata/${golden}.xml)
  endforeach()
endif()
