# The real program end to end (main window, reading window, dispatch, scanner) logging on as
# a person with many memberships, directly and behind a delaying proxy.
ombrel_add_bench(NAME bench_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_program.cpp
  LIBS ombrel_ui_writing ombrel_ui_reading ombrel_ui_logon ombrel_ui_main ombrel_core ombrel_test_support Qt6::Widgets)
target_include_directories(bench_program PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${PROJECT_SOURCE_DIR}/tests/support)
