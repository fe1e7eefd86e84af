# platform::run against a bare posix_spawn of the same program.
add_executable(process_bench ${CMAKE_CURRENT_LIST_DIR}/process_bench.cpp)
target_link_libraries(process_bench PRIVATE platform benchmark::benchmark)
