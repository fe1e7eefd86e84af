# One ctest test per case of a built native_vesk suite.
#
#   include(path/to/native_vesk_tests.cmake)
#   native_vesk_discover_cases(TARGET <suite target>
#                              [TOOL_TIMEOUT <seconds>]
#                              [TEST_PREFIX <prefix>]
#                              [PROPERTIES <name> <value>...])
#
# The cases are read from the suite's own listing (`<suite> --list`) when ctest starts, so that a
# rebuilt suite brings its current cases without a new configure; the listing is read again only
# when the suite is newer than the last reading or the settings below have changed since. Each case becomes the test `<prefix><case>`,
# running `<suite> --exact <case>`. Through the test's environment the suite gets
# NATIVE_VESK_TOOL_TIMEOUT = TOOL_TIMEOUT (the limit for one tool run, default 60, 0 for none)
# and ctest stops a case after 2 x TOOL_TIMEOUT + 30 seconds (none for 0): a tool run that hangs
# is reported by the suite itself, naming the run, before ctest steps in. PROPERTIES are set on
# every case's test after these (the limit is set through ENVIRONMENT_MODIFICATION, so that an
# ENVIRONMENT among them adds to it). A cross-compiled suite runs under its
# CROSSCOMPILING_EMULATOR. On a Unix host every case runs with a temporary directory of its own
# (scripts/with-private-tmpdir: TMPDIR names a fresh private directory, removed after the case),
# so that the tools it confines reach none of the user's files in the temporary directory.
#
# This file is read twice: by CMake when the project is configured (native_vesk_discover_cases)
# and by ctest, from the generated per-suite file, when the tests are listed or run
# (native_vesk_add_case_tests).

set(NATIVE_VESK_TESTS_MODULE "${CMAKE_CURRENT_LIST_FILE}")
get_filename_component(NATIVE_VESK_PRIVATE_TMPDIR
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/with-private-tmpdir" ABSOLUTE)

function(native_vesk_discover_cases)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;TOOL_TIMEOUT;TEST_PREFIX" "PROPERTIES")
  if(NOT arg_TARGET)
    message(FATAL_ERROR "native_vesk_discover_cases: TARGET is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "native_vesk_discover_cases: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_TOOL_TIMEOUT)
    set(arg_TOOL_TIMEOUT 60)
  endif()
  if(NOT arg_TOOL_TIMEOUT MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "native_vesk_discover_cases: TOOL_TIMEOUT must be a whole number of seconds, got: ${arg_TOOL_TIMEOUT}")
  endif()
  if(arg_TOOL_TIMEOUT EQUAL 0)
    set(timeout 0)
  else()
    math(EXPR timeout "2 * ${arg_TOOL_TIMEOUT} + 30")
  endif()

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_suffix "-$<CONFIG>")
  else()
    set(config_suffix "")
  endif()
  set(launcher "")
  if(CMAKE_HOST_UNIX)
    set(launcher "${NATIVE_VESK_PRIVATE_TMPDIR}")
  endif()
  # Bracket arguments keep every value as it is, whatever characters it holds.
  set(properties "")
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT "${base}${config_suffix}.cmake" CONTENT
"# Written by the build: the cases of ${arg_TARGET} as ctest tests.
include([==[${NATIVE_VESK_TESTS_MODULE}]==])
native_vesk_add_case_tests(
  SUITE [==[$<TARGET_FILE:${arg_TARGET}>]==]
  EMULATOR [==[$<TARGET_PROPERTY:${arg_TARGET},CROSSCOMPILING_EMULATOR>]==]
  LAUNCHER [==[${launcher}]==]
  LISTING [==[${base}${config_suffix}-listing.cmake]==]
  TEST_PREFIX [==[${arg_TEST_PREFIX}]==]
  TOOL_TIMEOUT ${arg_TOOL_TIMEOUT}
  TIMEOUT ${timeout}
  PROPERTIES${properties})
")
  if(multi_config)
    file(WRITE "${base}.cmake"
      "include([==[${base}-\${CTEST_CONFIGURATION_TYPE}.cmake]==] OPTIONAL)\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}.cmake")
endfunction()

# At ctest time: reads the suite's listing when the suite is newer than the tests written from
# it last time or those were written with other settings, writes one add_test per case into
# LISTING and includes it.
function(native_vesk_add_case_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "SUITE;EMULATOR;LAUNCHER;LISTING;TEST_PREFIX;TOOL_TIMEOUT;TIMEOUT" "PROPERTIES")
  if(NOT EXISTS "${arg_SUITE}")
    # Not built yet: one test that says so, instead of no tests at all.
    add_test("${arg_TEST_PREFIX}NOT_BUILT" "${arg_SUITE}")
    return()
  endif()
  # The settings are part of what the tests are written from: a reconfigure that changes them
  # leaves the suite as it was, so its age alone cannot tell.
  string(SHA256 settings "${arg_SUITE}\n${arg_EMULATOR}\n${arg_LAUNCHER}\n${arg_TEST_PREFIX}\n${arg_TOOL_TIMEOUT}\n${arg_TIMEOUT}\n${arg_PROPERTIES}")
  set(settings_line "# settings: ${settings}")
  set(written_with "")
  if(EXISTS "${arg_LISTING}")
    file(STRINGS "${arg_LISTING}" written_with REGEX "^# settings: " LIMIT_COUNT 1)
  endif()
  if(NOT written_with STREQUAL settings_line OR "${arg_SUITE}" IS_NEWER_THAN "${arg_LISTING}")
    native_vesk_write_case_tests("${arg_SUITE}" "${arg_EMULATOR}" "${arg_LAUNCHER}" "${arg_LISTING}"
      "${arg_TEST_PREFIX}" "${arg_TOOL_TIMEOUT}" "${arg_TIMEOUT}" "${arg_PROPERTIES}"
      "${settings_line}")
  endif()
  include("${arg_LISTING}")
endfunction()

function(native_vesk_write_case_tests suite emulator launcher listing prefix tool_timeout timeout
         properties settings_line)
  execute_process(
    COMMAND ${emulator} "${suite}" --list
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR
      "Cannot list the cases of ${suite}: ${result}\n${output}${errors}")
  endif()
  string(REPLACE "\r" "" output "${output}")
  # "NAME: test" per case, benchmarks as "NAME: benchmark", then "N tests, M benchmarks".
  string(REGEX MATCHALL "[^\n]+: test\n" case_lines "${output}")
  string(REGEX MATCH "\n([0-9]+) tests?, [0-9]+ benchmarks?\n*$" summary "${output}")
  list(LENGTH case_lines found)
  if(NOT summary OR NOT found EQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR
      "Cannot read the listing of ${suite}: found ${found} cases in:\n${output}")
  endif()

  set(content "# Written by ctest from the listing of ${suite}.\n${settings_line}\n")
  foreach(line IN LISTS case_lines)
    string(REGEX REPLACE ": test\n$" "" name "${line}")
    set(test "${prefix}${name}")
    string(APPEND content
      "add_test([==[${test}]==]")
    foreach(word IN LISTS launcher emulator)
      string(APPEND content " [==[${word}]==]")
    endforeach()
    string(APPEND content " [==[${suite}]==] --exact [==[${name}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES"
      " ENVIRONMENT_MODIFICATION [==[NATIVE_VESK_TOOL_TIMEOUT=set:${tool_timeout}]==]")
    if(NOT timeout EQUAL 0)
      string(APPEND content " TIMEOUT ${timeout}")
    endif()
    foreach(item IN LISTS properties)
      string(APPEND content " [==[${item}]==]")
    endforeach()
    string(APPEND content ")\n")
  endforeach()
  file(WRITE "${listing}" "${content}")
endfunction()
