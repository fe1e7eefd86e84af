# Run options: the command-line syntax, the help output and the reading of the record.
target_sources(runner PRIVATE
  help_text.cpp
  options.cpp
  options_parse.cpp
)

if(NATIVE_VESK_TESTS)
  add_executable(options_test options_test.cpp)
  target_link_libraries(options_test PRIVATE runner GTest::gtest_main)
  gtest_discover_tests(options_test)
endif()

# Fuzzing needs clang's libFuzzer; the target builds the option sources itself so that they
# carry the fuzzer's coverage instrumentation.
if(NATIVE_VESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NATIVE_VESK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_executable(options_fuzz
    help_text.cpp
    options.cpp
    options_fuzz.cpp
    options_parse.cpp
  )
  target_compile_options(options_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(options_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(options_fuzz PRIVATE runner)
endif()
