# Configuration store, key bindings, fonts and the keyring.

# The keyring test runs twice: against a private Secret Service started by the wrapper, and
# with a session bus address that leads nowhere.
add_executable(tst_keyring tst_keyring.cpp)
target_link_libraries(tst_keyring PRIVATE Qt6::Test ombrel_core)
set_target_properties(tst_keyring PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
set(_ombrel_config_env "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;OMBREL_BINARY_DIR=${CMAKE_BINARY_DIR}")
add_test(NAME tst_keyring
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh $<TARGET_FILE:tst_keyring>)
set_tests_properties(tst_keyring PROPERTIES TIMEOUT 120
                     ENVIRONMENT "${_ombrel_config_env};OMBREL_KEYRING=present")
add_test(NAME tst_keyring_nobus COMMAND tst_keyring)
set_tests_properties(tst_keyring_nobus PROPERTIES TIMEOUT 60
                     ENVIRONMENT "${_ombrel_config_env};OMBREL_KEYRING=absent;DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus;DISPLAY=")

ombrel_add_test(NAME tst_registryconfig SOURCES tst_registryconfig.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_serverconfig SOURCES tst_serverconfig.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_serverconfig_lyskomd SOURCES tst_serverconfig_lyskomd.cpp
                LIBS ombrel_core ombrel_test_support TIMEOUT 120)
ombrel_add_test(NAME tst_keybindings SOURCES tst_keybindings.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_fonts SOURCES tst_fonts.cpp LIBS ombrel_core ombrel_platform_gui TIMEOUT 60 GUI)
# A session bus whose Secret Service takes calls and never answers: every call ends at its bound.
add_test(NAME tst_keyring_silent
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh $<TARGET_FILE:tst_keyring>)
set_tests_properties(tst_keyring_silent PROPERTIES TIMEOUT 60
                     ENVIRONMENT "${_ombrel_config_env};OMBREL_KEYRING=silent;KEYRING_SESSION_NO_DAEMON=1")
