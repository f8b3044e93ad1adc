# The find and marked-texts windows against lyskomd, directly and behind a delaying proxy.
ombrel_add_bench(NAME bench_find SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_find.cpp
  LIBS ombrel_ui_find ombrel_core ombrel_test_support)
target_include_directories(bench_find PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${CMAKE_CURRENT_LIST_DIR})
