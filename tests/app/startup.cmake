ombrel_add_test(NAME tst_startup SOURCES tst_startup.cpp LIBS Qt6::Core)
target_compile_definitions(tst_startup PRIVATE OMBREL_PROGRAM="$<TARGET_FILE:ombrel>")
add_dependencies(tst_startup ombrel)
