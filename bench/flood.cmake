# The message thread and connection under a flood of asynchronous messages: resident peak,
# the window thread's largest gap, the time to close.
ombrel_add_bench(NAME bench_flood SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flood.cpp
  LIBS ombrel_core ombrel_test_support)
target_include_directories(bench_flood PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
