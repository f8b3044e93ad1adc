# The log-on of a person with many memberships against lyskomd, directly and behind a
# delaying proxy.
ombrel_add_bench(NAME bench_logon SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_logon.cpp
  LIBS ombrel_core ombrel_test_support)
target_include_directories(bench_logon PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${PROJECT_SOURCE_DIR}/tests/support)
