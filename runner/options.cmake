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

# Fuzzing needs clang's libFuzzer. The target builds the option sources itself, so that they
# carry the fuzzer's instrumentation; it needs only the platform library besides.
if(NATIVE_VESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NATIVE_VESK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_executable(options_fuzz
    help_text.cpp
    options.cpp
    options_fuzz.cpp
    options_parse.cpp
    utf8.cpp
  )
  target_include_directories(options_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(options_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    target_compile_options(options_fuzz PRIVATE
      -include ${CMAKE_CURRENT_SOURCE_DIR}/options_fuzz_source_location.h)
  endif()
  target_link_options(options_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(options_fuzz PRIVATE platform)
endif()
