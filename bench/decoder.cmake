ombrel_add_bench(NAME bench_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_decoder.cpp LIBS tervax)
