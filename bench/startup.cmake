# Process start to the first window exposed: the program beside a minimal Qt Widgets
# window, launched alternately in the same run.
add_executable(bench_startup_window ${CMAKE_CURRENT_LIST_DIR}/startup_minimal.cpp)
target_link_libraries(bench_startup_window PRIVATE Qt6::Widgets)
target_include_directories(bench_startup_window PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(bench_startup_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
ombrel_add_bench(NAME bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
add_dependencies(bench_startup bench_startup_window ombrel)
target_compile_definitions(bench_startup PRIVATE
  MINIMAL_WINDOW="$<TARGET_FILE:bench_startup_window>" PROGRAM="$<TARGET_FILE:ombrel>")
