# Refreshing the active-users window with many sessions against lyskomd, directly and behind
# a delaying proxy.
ombrel_add_bench(NAME bench_activeusers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_activeusers.cpp
  LIBS ombrel_ui_messages ombrel_core ombrel_test_support Qt6::Widgets)
target_include_directories(bench_activeusers PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${PROJECT_SOURCE_DIR}/tests/support)
