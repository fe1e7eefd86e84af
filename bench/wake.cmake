# Wake latency of the reference vesk: end of a normal send to the exit of the waiting poll.
add_executable(wake_bench ${CMAKE_CURRENT_LIST_DIR}/wake_bench.cpp)
target_link_libraries(wake_bench PRIVATE platform)
target_compile_definitions(wake_bench PRIVATE VESK_EXE="$<TARGET_FILE:vesk>")
add_dependencies(wake_bench vesk)
