# The real program against lyskomd, in a private keyring session: automatic log-on with a
# saved password, and SIGTERM while idle, at the password prompt and logged on.
add_executable(tst_ombrelrun tst_ombrelrun.cpp)
target_link_libraries(tst_ombrelrun PRIVATE Qt6::Test ombrel_core ombrel_test_support)
target_compile_definitions(tst_ombrelrun PRIVATE OMBREL_PROGRAM="$<TARGET_FILE:ombrel>"
  OMBREL_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/ombrel-lsan.supp")
set_target_properties(tst_ombrelrun PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(tst_ombrelrun ombrel)
add_test(NAME tst_ombrelrun
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/core/keyring-session.sh $<TARGET_FILE:tst_ombrelrun>)
set_tests_properties(tst_ombrelrun PROPERTIES TIMEOUT 120 LABELS "lyskomd"
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;OMBREL_BINARY_DIR=${CMAKE_BINARY_DIR}")
