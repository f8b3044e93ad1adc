# The pattern engine, the text utilities and the text encryption.
ombrel_add_test(NAME tst_regexp SOURCES tst_regexp.cpp LIBS ombrel_core)
ombrel_add_test(NAME tst_textutils SOURCES tst_textutils.cpp LIBS ombrel_core)

# OpenSSL (its legacy provider holds RC2) is the independent implementation the known
# answers are checked against; the program itself uses nettle.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
ombrel_add_test(NAME tst_cryptography SOURCES tst_cryptography.cpp LIBS ombrel_core OpenSSL::Crypto)
# No session bus: the default pass phrase comes from the keyring or falls back to "80697".
set_property(TEST tst_cryptography APPEND PROPERTY ENVIRONMENT
             "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus")
# The same program against a private Secret Service holding a stored pass phrase.
add_test(NAME tst_cryptography_keyring
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh $<TARGET_FILE:tst_cryptography>
                 keyringPassPhrase)
set_tests_properties(tst_cryptography_keyring PROPERTIES TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;OMBREL_BINARY_DIR=${CMAKE_BINARY_DIR};OMBREL_KEYRING=present")
