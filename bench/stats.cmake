# The person and conference statistics windows against lyskomd, directly and behind a
# delaying proxy.
ombrel_add_bench(NAME bench_stats SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stats.cpp
  LIBS ombrel_ui_stats ombrel_core ombrel_test_support)
target_include_directories(bench_stats PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${CMAKE_CURRENT_LIST_DIR})
