# Configures small projects that set TOOL_EXE to a file that does not exist yet and compares the
# warning with what each should get: none when a target of the same build makes the file, whether
# it is defined before or after the suite's settings are read, and the warning otherwise.
# Run: cmake -DWORK_DIR=<scratch directory> -DGENERATOR=<generator> -P cmake/tool_exe_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)
set(warning_text "TOOL_EXE does not exist (yet)")

# check_configure(NAME BEFORE AFTER WARNS [GENERATOR]): BEFORE and AFTER are CMake code around
# the include of tool_exe.cmake; the tool is ${CMAKE_BINARY_DIR}/bin/vesk.
function(check_configure)
  cmake_parse_arguments(PARSE_ARGV 0 case "" "NAME;BEFORE;AFTER;WARNS;GENERATOR" "")
  if(NOT case_GENERATOR)
    set(case_GENERATOR "${GENERATOR}")
  endif()
  string(MAKE_C_IDENTIFIER "${case_NAME}" directory)
  set(source "${WORK_DIR}/${directory}")
  file(REMOVE_RECURSE "${source}")
  file(WRITE "${source}/main.c" "int main(void) { return 0; }\n")
  file(WRITE "${source}/CMakeLists.txt"
"cmake_minimum_required(VERSION 3.25)
project(tool_exe_test C)
set(TOOL_EXE \"\${CMAKE_BINARY_DIR}/bin/vesk\")
${case_BEFORE}
include([==[${CMAKE_CURRENT_LIST_DIR}/tool_exe.cmake]==])
${case_AFTER}
")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${source}/build"
                          -G "${case_GENERATOR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(FIND "${errors}" "${warning_text}" at)
  if(at EQUAL -1)
    set(warned FALSE)
  else()
    set(warned TRUE)
  endif()
  if(NOT status EQUAL 0 OR NOT warned STREQUAL case_WARNS)
    message(SEND_ERROR "${case_NAME}: status ${status}, warned ${warned}, expected ${case_WARNS}\n"
                       "${errors}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
  file(REMOVE_RECURSE "${source}")
endfunction()

set(tool_target [=[
add_executable(my_vesk main.c)
set_target_properties(my_vesk PROPERTIES OUTPUT_NAME vesk
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
]=])

check_configure(NAME "the tool's target defined after" AFTER "${tool_target}" WARNS FALSE)
check_configure(NAME "the tool's target defined before" BEFORE "${tool_target}" WARNS FALSE)
check_configure(NAME "the tool's target in a subdirectory" WARNS FALSE
  BEFORE "file(WRITE \${CMAKE_BINARY_DIR}/sub/CMakeLists.txt [==[${tool_target}]==])
          file(COPY \${CMAKE_SOURCE_DIR}/main.c DESTINATION \${CMAKE_BINARY_DIR}/sub)"
  AFTER "add_subdirectory(\${CMAKE_BINARY_DIR}/sub sub)")
check_configure(NAME "the output directory as the default one" WARNS FALSE
  AFTER "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY \${CMAKE_BINARY_DIR}/bin)
         add_executable(vesk main.c)")
check_configure(NAME "no target makes the tool" WARNS TRUE
  AFTER "add_executable(my_vesk main.c)")
check_configure(NAME "a target of another name in that directory" WARNS TRUE
  AFTER "add_executable(my_vesk main.c)
         set_target_properties(my_vesk PROPERTIES RUNTIME_OUTPUT_DIRECTORY \${CMAKE_BINARY_DIR}/bin)")
# A multi-configuration generator puts the tool one directory further down.
check_configure(NAME "multi-config writes bin/<config>/vesk" WARNS TRUE
  GENERATOR "Ninja Multi-Config" AFTER "${tool_target}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
