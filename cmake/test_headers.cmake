# Every test source includes GoogleTest and much of the standard library. Parsed once into one
# precompiled header that every test executable reuses, they cost one compile instead of one per
# test source, a good part of a sanitizer build. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns it
# off, and a compiler cache gets no use of it: each test source is then compiled as before.

# Gives every executable linked with GoogleTest's main, in this directory and below, the shared
# precompiled header. Called once every test executable exists.
function(native_vesk_share_test_headers)
  add_library(test_headers OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_headers.cpp")
  target_link_libraries(test_headers PRIVATE GTest::gtest)
  target_precompile_headers(test_headers PRIVATE
    <gtest/gtest.h>
    <algorithm>
    <chrono>
    <filesystem>
    <fstream>
    <functional>
    <map>
    <optional>
    <sstream>
    <string>
    <string_view>
    <thread>
    <vector>
  )
  set(directories "${CMAKE_CURRENT_SOURCE_DIR}")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(libraries AND "GTest::gtest_main" IN_LIST libraries)
        target_precompile_headers(${target} REUSE_FROM test_headers)
      endif()
    endforeach()
  endwhile()
endfunction()
