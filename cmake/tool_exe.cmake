# TOOL_EXE: the absolute path of the vesk executable under test, compiled into the suite.
# Empty means the reference vesk built by this repository. The configure says which tool the suite
# will test, and NATIVE_VESK_TOOL_UNDER_TEST keeps the path for scripts ("" for the reference vesk).
include(${CMAKE_CURRENT_LIST_DIR}/tool_path.cmake)

set(TOOL_EXE "" CACHE FILEPATH "Absolute path of the vesk executable under test (default: this repository's vesk)")

if(TOOL_EXE STREQUAL "")
  message(STATUS "Tool under test: the reference vesk built here (target vesk)")
  set(NATIVE_VESK_TOOL_UNDER_TEST "" CACHE INTERNAL "The path compiled into native_vesk")
else()
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND NOT CMAKE_HOST_WIN32)
    find_program(NATIVE_VESK_WINEPATH winepath
                 DOC "Turns a path of this host into the Windows path of a cross-built suite")
  endif()
  native_vesk_resolve_tool_path(TOOL "${TOOL_EXE}" BASE_DIR "${CMAKE_BINARY_DIR}"
                                PATH_VAR NATIVE_VESK_TOOL_PATH HOST_PATH_VAR tool_host_path
                                ERROR_VAR tool_error)
  if(NOT tool_error STREQUAL "")
    message(FATAL_ERROR "${tool_error}")
  endif()
  message(STATUS "Tool under test: ${NATIVE_VESK_TOOL_PATH}")
  if(NOT tool_host_path STREQUAL "")
    # At the end of the top directory, once every target of the build is known: a tool that one
    # of them builds need not exist yet.
    # A deferred call reads its arguments when it runs, in the top directory's scope: the path
    # goes in as it stands now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==]
                                             CALL native_vesk_check_tool [==[${tool_host_path}]==])")
  endif()
  set(NATIVE_VESK_TOOL_UNDER_TEST "${NATIVE_VESK_TOOL_PATH}" CACHE INTERNAL
      "The path compiled into native_vesk")
endif()
