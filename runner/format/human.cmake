# The pretty and terse reports, standard output and terminal colour.
target_sources(runner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pretty_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terse_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stdout_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminfo_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminfo_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_terminal.cpp
)

if(NATIVE_VESK_TESTS)
  add_executable(format_human_test
    ${CMAKE_CURRENT_LIST_DIR}/report_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pretty_formatter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terse_formatter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminfo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminfo_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminfo_params_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminfo_terminal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_terminal_test.cpp
  )
  target_link_libraries(format_human_test PRIVATE runner GTest::gtest_main)
  gtest_discover_tests(format_human_test)
endif()
