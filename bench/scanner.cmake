# The subject scanner after a log-on of a person with many memberships, with commands issued
# while it runs, against lyskomd, directly and behind a delaying proxy.
ombrel_add_bench(NAME bench_scanner SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scanner.cpp
  LIBS ombrel_core ombrel_test_support)
target_include_directories(bench_scanner PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${PROJECT_SOURCE_DIR}/tests/support)
