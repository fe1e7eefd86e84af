# Tries the TOOL_EXE path rules of tool_path.cmake on a table of cases, each as a native or a
# cross build for Windows, with a stand-in winepath. Run: cmake -P cmake/tool_path_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_path.cmake)

set(failures 0)

# What a Linux wine answers for a path of its host: drive Z: is the host's root.
set(winepath_z sh -c [=[[ "$1" = -w ] && printf 'Z:%s\r\n' "$2" | tr / '\\']=] winepath)
set(winepath_broken sh -c [=[echo "wine: cannot find prefix" >&2 && exit 3]=] winepath)
set(winepath_unix sh -c [=[printf '%s\n' "$2"]=] winepath)

# check_resolve(NAME SYSTEM HOST_WIN32 WINEPATH TOOL PATH HOST_PATH ERROR): every result compared
# whole; the base directory of relative paths is /build.
function(check_resolve)
  cmake_parse_arguments(PARSE_ARGV 0 case "" "NAME;SYSTEM;HOST_WIN32;TOOL;PATH;HOST_PATH;ERROR"
                        "WINEPATH")
  set(CMAKE_SYSTEM_NAME "${case_SYSTEM}")
  set(CMAKE_HOST_WIN32 "${case_HOST_WIN32}")
  set(NATIVE_VESK_WINEPATH "${case_WINEPATH}")
  native_vesk_resolve_tool_path(TOOL "${case_TOOL}" BASE_DIR "/build" PATH_VAR path
                                HOST_PATH_VAR host_path ERROR_VAR error)
  foreach(part PATH HOST_PATH ERROR)
    string(TOLOWER "${part}" actual_name)
    if(NOT "${${actual_name}}" STREQUAL "${case_${part}}")
      message(SEND_ERROR "${case_NAME}: ${part}\n  got:      [${${actual_name}}]\n"
                         "  expected: [${case_${part}}]")
      math(EXPR failures "${failures} + 1")
      set(failures ${failures} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

check_resolve(NAME "native absolute path is normalised" SYSTEM Linux HOST_WIN32 0
  TOOL "/opt/tools/../vesk" PATH "/opt/vesk" HOST_PATH "/opt/vesk" ERROR "")
check_resolve(NAME "native relative path joins the build directory" SYSTEM Linux HOST_WIN32 0
  TOOL "bin/./vesk" PATH "/build/bin/vesk" HOST_PATH "/build/bin/vesk" ERROR "")
check_resolve(NAME "cross: drive path kept, in backslashes" SYSTEM Windows HOST_WIN32 0
  WINEPATH ${winepath_z}
  TOOL "C:/Program Files/vesk/vesk.exe" PATH "C:\\Program Files\\vesk\\vesk.exe" HOST_PATH ""
  ERROR "")
check_resolve(NAME "cross: UNC path kept" SYSTEM Windows HOST_WIN32 0 WINEPATH ${winepath_z}
  TOOL "\\\\server\\tools\\vesk.exe" PATH "\\\\server\\tools\\vesk.exe" HOST_PATH "" ERROR "")
check_resolve(NAME "cross: relative path through winepath" SYSTEM Windows HOST_WIN32 0
  WINEPATH ${winepath_z}
  TOOL "vesk/vesk.exe" PATH "Z:\\build\\vesk\\vesk.exe" HOST_PATH "/build/vesk/vesk.exe"
  ERROR "")
check_resolve(NAME "cross: host path is drive-relative on Windows, so through winepath"
  SYSTEM Windows HOST_WIN32 0 WINEPATH ${winepath_z}
  TOOL "/tmp/x/vesk.exe" PATH "Z:\\tmp\\x\\vesk.exe" HOST_PATH "/tmp/x/vesk.exe" ERROR "")
check_resolve(NAME "cross: no winepath" SYSTEM Windows HOST_WIN32 0 WINEPATH ""
  TOOL "vesk.exe" PATH "" HOST_PATH ""
  ERROR "TOOL_EXE in a cross build for Windows must be a Windows path with a drive letter (C:\\...\\vesk.exe), or winepath must be installed to convert it: vesk.exe")
check_resolve(NAME "cross: winepath fails" SYSTEM Windows HOST_WIN32 0
  WINEPATH ${winepath_broken} TOOL "vesk.exe" PATH "" HOST_PATH ""
  ERROR "winepath -w /build/vesk.exe failed (3): wine: cannot find prefix")
check_resolve(NAME "cross: winepath answers no drive path" SYSTEM Windows HOST_WIN32 0
  WINEPATH ${winepath_unix} TOOL "vesk.exe" PATH "" HOST_PATH ""
  ERROR "winepath -w /build/vesk.exe gave no drive path: /build/vesk.exe")
check_resolve(NAME "double quote refused" SYSTEM Linux HOST_WIN32 0
  TOOL "/opt/a\"b/vesk" PATH "" HOST_PATH ""
  ERROR "TOOL_EXE must not contain a double quote: /opt/a\"b/vesk")
check_resolve(NAME "line feed refused" SYSTEM Linux HOST_WIN32 0
  TOOL "/opt/a\nb/vesk" PATH "" HOST_PATH ""
  ERROR "TOOL_EXE must not contain a control character: /opt/a\nb/vesk")
string(ASCII 127 delete)
check_resolve(NAME "delete refused" SYSTEM Linux HOST_WIN32 0
  TOOL "/opt/a${delete}b/vesk" PATH "" HOST_PATH ""
  ERROR "TOOL_EXE must not contain a control character: /opt/a${delete}b/vesk")

# check_warning(NAME SYSTEM HOST_PATH WARNING)
function(check_warning)
  cmake_parse_arguments(PARSE_ARGV 0 case "" "NAME;SYSTEM;HOST_PATH;WARNING" "")
  set(CMAKE_SYSTEM_NAME "${case_SYSTEM}")
  set(CMAKE_HOST_WIN32 0)
  native_vesk_tool_warning("${case_HOST_PATH}" warning)
  if(NOT "${warning}" STREQUAL "${case_WARNING}")
    message(SEND_ERROR "${case_NAME}\n  got:      [${warning}]\n  expected: [${case_WARNING}]")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# This script is a file without execute permission; cmake itself is a program.
set(missing "${CMAKE_CURRENT_LIST_DIR}/no-such-vesk")
check_warning(NAME "a program" SYSTEM Linux HOST_PATH "${CMAKE_COMMAND}" WARNING "")
check_warning(NAME "missing" SYSTEM Linux HOST_PATH "${missing}"
  WARNING "TOOL_EXE does not exist (yet): ${missing}")
check_warning(NAME "a directory" SYSTEM Linux HOST_PATH "${CMAKE_CURRENT_LIST_DIR}"
  WARNING "TOOL_EXE is a directory: ${CMAKE_CURRENT_LIST_DIR}")
check_warning(NAME "not executable" SYSTEM Linux HOST_PATH "${CMAKE_CURRENT_LIST_FILE}"
  WARNING "TOOL_EXE cannot be run (not executable): ${CMAKE_CURRENT_LIST_FILE}")
check_warning(NAME "cross: only existence counts" SYSTEM Windows
  HOST_PATH "${CMAKE_CURRENT_LIST_FILE}" WARNING "")
check_warning(NAME "cross: missing" SYSTEM Windows HOST_PATH "${missing}"
  WARNING "TOOL_EXE does not exist (yet): ${missing}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} TOOL_EXE path checks failed")
endif()
