ombrel_add_test(NAME tst_startup SOURCES tst_startup.cpp LIBS Qt6::Core)
target_compile_definitions(tst_startup PRIVATE OMBREL_PROGRAM="$<TARGET_FILE:ombrel>"
  OMBREL_NOCOMM_LIBRARY="$<TARGET_FILE:tervax_nocomm>" OMBREL_TERVAX_RELPATH="${OMBREL_TERVAX_RELPATH}"
  OMBREL_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/ombrel-lsan.supp")
add_dependencies(tst_startup ombrel tervax_nocomm)

# A stand-in communications library whose factory makes no communication object.
add_library(tervax_nocomm MODULE ${CMAKE_CURRENT_LIST_DIR}/tervax_nocomm.cpp)
target_link_libraries(tervax_nocomm PRIVATE tervax_api)
