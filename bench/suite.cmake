# A whole run of the suite against a run of its longest case alone (wall-time ratio).
add_executable(suite_bench ${CMAKE_CURRENT_LIST_DIR}/suite_bench.cpp)
target_link_libraries(suite_bench PRIVATE platform)
target_include_directories(suite_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(suite_bench PRIVATE "NATIVE_VESK_EXE=\"$<TARGET_FILE:native_vesk>\"")
add_dependencies(suite_bench native_vesk)
