# The pattern engine on pathological patterns and long texts.
ombrel_add_bench(NAME bench_regexp SOURCES bench_regexp.cpp LIBS ombrel_core)
target_include_directories(bench_regexp PRIVATE ${PROJECT_SOURCE_DIR}/tests/core)
