# Reading texts one after another against lyskomd, directly and behind a delaying proxy.
ombrel_add_bench(NAME bench_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_reading.cpp
  LIBS ombrel_core ombrel_test_support)
target_include_directories(bench_reading PRIVATE ${PROJECT_SOURCE_DIR}/tests/core)
