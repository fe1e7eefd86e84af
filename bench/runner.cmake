# Run control against GoogleTest on 10,000 trivial cases (ratio of whole-process wall times).
if(NATIVE_VESK_TESTS)
  add_executable(runner_bench ${CMAKE_CURRENT_LIST_DIR}/runner_bench.cpp)
  target_link_libraries(runner_bench PRIVATE runner GTest::gtest)
endif()
