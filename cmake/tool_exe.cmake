# TOOL_EXE: the absolute path of the vesk executable under test, compiled into the suite.
# Empty means the reference vesk built by this repository.
set(TOOL_EXE "" CACHE FILEPATH "Absolute path of the vesk executable under test (default: this repository's vesk)")

function(native_vesk_check_tool_path path)
  if(path MATCHES "\"")
    message(FATAL_ERROR "TOOL_EXE must not contain a double quote: ${path}")
  endif()
  # CMake strings have no escape for control characters, so each is made and looked for.
  foreach(code RANGE 1 31)
    string(ASCII ${code} control)
    string(FIND "${path}" "${control}" position)
    if(NOT position EQUAL -1)
      message(FATAL_ERROR "TOOL_EXE must not contain a control character: ${path}")
    endif()
  endforeach()
  string(ASCII 127 delete)
  string(FIND "${path}" "${delete}" position)
  if(NOT position EQUAL -1)
    message(FATAL_ERROR "TOOL_EXE must not contain a control character: ${path}")
  endif()
endfunction()

if(NOT TOOL_EXE STREQUAL "")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND TOOL_EXE MATCHES "^([A-Za-z]:)?[/\\\\]")
    # A drive or UNC path is absolute for Windows even where the build host does not read it so
    # (a cross build on Linux would put the build directory in front of "Z:/...").
    set(NATIVE_VESK_TOOL_PATH "${TOOL_EXE}")
  else()
    cmake_path(ABSOLUTE_PATH TOOL_EXE BASE_DIRECTORY "${CMAKE_BINARY_DIR}" NORMALIZE
               OUTPUT_VARIABLE NATIVE_VESK_TOOL_PATH)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # The native form on Windows has backslashes; the cache stores a FILEPATH with '/'.
    string(REPLACE "/" "\\" NATIVE_VESK_TOOL_PATH "${NATIVE_VESK_TOOL_PATH}")
  endif()
  native_vesk_check_tool_path("${NATIVE_VESK_TOOL_PATH}")
endif()
