# The path of the tool under test as the suite starts it. Each rule yields a result or an error
# text instead of stopping, so that the configure stops with one clear message and the rules can be
# tried alone (cmake/tool_path_test.cmake).

# Sets `error_var` to why `path` cannot be compiled into the suite, or to "" when it can: the path
# is written into a JSON file unescaped.
function(native_vesk_tool_path_error path error_var)
  set(error "")
  if(path MATCHES "\"")
    set(error "TOOL_EXE must not contain a double quote: ${path}")
  endif()
  # CMake strings have no escape for control characters, so each is made and looked for.
  foreach(code RANGE 1 32)
    if(code EQUAL 32)
      set(code 127)
    endif()
    string(ASCII ${code} control)
    string(FIND "${path}" "${control}" position)
    if(error STREQUAL "" AND NOT position EQUAL -1)
      set(error "TOOL_EXE must not contain a control character: ${path}")
    endif()
  endforeach()
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# native_vesk_resolve_tool_path(TOOL <path> BASE_DIR <dir>
#                               PATH_VAR <var> HOST_PATH_VAR <var> ERROR_VAR <var>)
# Makes TOOL absolute in the target's own form (backslashes on Windows), a relative path taken
# against BASE_DIR. HOST_PATH_VAR gets the same file as this host names it, or "" when the host
# cannot name it; ERROR_VAR gets why the path cannot be used, or "".
# Reads CMAKE_SYSTEM_NAME (the target), CMAKE_HOST_WIN32 and NATIVE_VESK_WINEPATH: the command that
# turns a path of this host into a Windows path (winepath), empty when there is none.
function(native_vesk_resolve_tool_path)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TOOL;BASE_DIR;PATH_VAR;HOST_PATH_VAR;ERROR_VAR" "")
  set(path "")
  set(host_path "")
  set(error "")
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR CMAKE_HOST_WIN32)
    cmake_path(ABSOLUTE_PATH arg_TOOL BASE_DIRECTORY "${arg_BASE_DIR}" NORMALIZE
               OUTPUT_VARIABLE path)
    set(host_path "${path}")
  elseif(arg_TOOL MATCHES "^[A-Za-z]:[/\\\\]|^[/\\\\][/\\\\]")
    # A drive or UNC path is absolute for Windows, though a POSIX host reads it as relative; this
    # host cannot tell whether it exists.
    set(path "${arg_TOOL}")
  else()
    # A path of this host, absolute or not, reads on Windows as relative to the current drive:
    # only the conversion that the Windows side's own file system offers makes it absolute.
    cmake_path(ABSOLUTE_PATH arg_TOOL BASE_DIRECTORY "${arg_BASE_DIR}" NORMALIZE
               OUTPUT_VARIABLE host_path)
    if(NOT NATIVE_VESK_WINEPATH)
      string(CONCAT error "TOOL_EXE in a cross build for Windows must be a Windows path with a "
                   "drive letter (C:\\...\\vesk.exe), or winepath must be installed to convert "
                   "it: ${arg_TOOL}")
    else()
      execute_process(COMMAND ${NATIVE_VESK_WINEPATH} -w "${host_path}"
                      OUTPUT_VARIABLE path ERROR_VARIABLE winepath_errors
                      RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(STRIP "${winepath_errors}" winepath_errors)
      if(NOT result EQUAL 0)
        set(error "winepath -w ${host_path} failed (${result})")
        if(NOT winepath_errors STREQUAL "")
          string(APPEND error ": ${winepath_errors}")
        endif()
      elseif(NOT path MATCHES "^[A-Za-z]:\\\\")
        set(error "winepath -w ${host_path} gave no drive path: ${path}")
      endif()
    endif()
  endif()
  if(error STREQUAL "" AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # The cache holds a FILEPATH with '/'; Windows programs are started by the backslash form.
    string(REPLACE "/" "\\" path "${path}")
  endif()
  if(error STREQUAL "")
    native_vesk_tool_path_error("${path}" error)
  endif()
  if(NOT error STREQUAL "")
    set(path "")
    set(host_path "")
  endif()
  set(${arg_PATH_VAR} "${path}" PARENT_SCOPE)
  set(${arg_HOST_PATH_VAR} "${host_path}" PARENT_SCOPE)
  set(${arg_ERROR_VAR} "${error}" PARENT_SCOPE)
endfunction()

# Sets `warning_var` to why the file at `host_path` cannot be run as it stands, or to "". Only a
# warning: the tool may be built after the configure. Whether a Windows program can be run is not
# told by permission bits, so a cross build for Windows only checks that the file is there.
function(native_vesk_tool_warning host_path warning_var)
  set(warning "")
  if(NOT EXISTS "${host_path}")
    set(warning "TOOL_EXE does not exist (yet): ${host_path}")
  elseif(IS_DIRECTORY "${host_path}")
    set(warning "TOOL_EXE is a directory: ${host_path}")
  elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR CMAKE_HOST_WIN32)
    find_program(runnable NAMES "${host_path}" NO_CACHE NO_DEFAULT_PATH)
    if(NOT runnable)
      set(warning "TOOL_EXE cannot be run (not executable): ${host_path}")
    endif()
  endif()
  set(${warning_var} "${warning}" PARENT_SCOPE)
endfunction()

# Sets `targets_var` to every target defined in `directory` and below.
function(native_vesk_targets_below directory targets_var)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    native_vesk_targets_below("${subdirectory}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${targets_var} "${targets}" PARENT_SCOPE)
endfunction()

# Sets `result_var` to TRUE when an executable target of this build writes `host_path` (for each
# configuration of a multi-configuration generator), or may write it: a target whose output
# directory or name is a generator expression is not known until the build is generated.
function(native_vesk_built_here host_path result_var)
  set(result FALSE)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  native_vesk_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(directory ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT directory)
      get_target_property(directory ${target} BINARY_DIR)
    endif()
    set(name ${target})
    foreach(property OUTPUT_NAME RUNTIME_OUTPUT_NAME)
      get_target_property(value ${target} ${property})
      if(value)
        set(name "${value}")
      endif()
    endforeach()
    get_target_property(suffix ${target} SUFFIX)
    if(NOT suffix)
      set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
    endif()
    if("${directory}${name}${suffix}" MATCHES [[\$<]])
      set(result TRUE)
      break()
    endif()
    cmake_path(ABSOLUTE_PATH directory BASE_DIRECTORY "${CMAKE_BINARY_DIR}" NORMALIZE)
    set(candidates "${directory}/${name}${suffix}")
    if(multi_config)
      set(candidates "")
      foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
        list(APPEND candidates "${directory}/${config}/${name}${suffix}")
      endforeach()
    endif()
    foreach(candidate IN LISTS candidates)
      cmake_path(NORMAL_PATH candidate)
      if(candidate STREQUAL host_path)
        set(result TRUE)
        break()
      endif()
    endforeach()
    if(result)
      break()
    endif()
  endforeach()
  set(${result_var} ${result} PARENT_SCOPE)
endfunction()

# Warns when the tool at `host_path` cannot be run as it stands and no target of this build
# makes it.
function(native_vesk_check_tool host_path)
  native_vesk_built_here("${host_path}" built_here)
  if(built_here)
    return()
  endif()
  native_vesk_tool_warning("${host_path}" warning)
  if(NOT warning STREQUAL "")
    message(WARNING "${warning}\nEvery case of native_vesk fails unless the tool can be run by "
                    "the time the suite runs.")
  endif()
endfunction()
