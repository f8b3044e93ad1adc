# Process start to the complete conference list: the program launched with -a -c beside
# the minimal window's launch plus the raw client's log-on, in the same run.
ombrel_add_bench(NAME bench_autologon SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_autologon.cpp
  LIBS ombrel_core ombrel_test_support)
target_include_directories(bench_autologon PRIVATE ${PROJECT_SOURCE_DIR}/tests/core ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(bench_autologon bench_startup_window ombrel)
target_compile_definitions(bench_autologon PRIVATE
  MINIMAL_WINDOW="$<TARGET_FILE:bench_startup_window>" PROGRAM="$<TARGET_FILE:ombrel>"
  KEYRING_SESSION="${PROJECT_SOURCE_DIR}/tests/core/keyring-session.sh")
