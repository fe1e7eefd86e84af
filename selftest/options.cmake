# The built suite's answers to its command line: option errors, help, environment failures.
add_executable(options_e2e_test ${CMAKE_CURRENT_LIST_DIR}/options_e2e_test.cpp)
target_link_libraries(options_e2e_test PRIVATE runner platform GTest::gtest_main)
target_compile_definitions(options_e2e_test PRIVATE
  "NATIVE_VESK_EXE=\"$<TARGET_FILE:native_vesk>\"")
add_dependencies(options_e2e_test native_vesk)
gtest_discover_tests(options_e2e_test PROPERTIES TIMEOUT 300)
