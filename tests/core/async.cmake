# The asynchronous-message thread against a private lyskomd.
ombrel_add_test(NAME tst_asyncmsg SOURCES tst_asyncmsg.cpp LIBS ombrel_core ombrel_test_support TIMEOUT 120
  LABELS lyskomd threads)

# The screen-saver state against a private session bus.
add_executable(tst_screensaver tst_screensaver.cpp)
target_link_libraries(tst_screensaver PRIVATE Qt6::Test Qt6::DBus ombrel_platform)
set_target_properties(tst_screensaver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME tst_screensaver COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh $<TARGET_FILE:tst_screensaver>)
set_tests_properties(tst_screensaver PROPERTIES TIMEOUT 60
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;KEYRING_SESSION_NO_DAEMON=1")
# The same thread under a flood of asynchronous messages from a peer of our own.
ombrel_add_test(NAME tst_asyncflood SOURCES tst_asyncflood.cpp LIBS ombrel_core ombrel_test_support TIMEOUT 120
  LABELS threads)
