# TOOL_EXE: the absolute path of the vesk executable under test, compiled into the suite.
# Empty means the reference vesk built by this repository.
set(TOOL_EXE "" CACHE FILEPATH "Absolute path of the vesk executable under test (default: this repository's vesk)")

function(native_vesk_check_tool_path path)
  if(path MATCHES "\"")
    message(FATAL_ERROR "TOOL_EXE must not contain a double quote: ${path}")
  endif()
  string(REGEX MATCH "[\x01-\x1f\x7f]" control "${path}")
  if(NOT control STREQUAL "")
    message(FATAL_ERROR "TOOL_EXE must not contain a control character: ${path}")
  endif()
endfunction()

if(NOT TOOL_EXE STREQUAL "")
  cmake_path(ABSOLUTE_PATH TOOL_EXE BASE_DIRECTORY "${CMAKE_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE NATIVE_VESK_TOOL_PATH)
  native_vesk_check_tool_path("${NATIVE_VESK_TOOL_PATH}")
endif()
