# The messages window and the active-users window against a private lyskomd with a second,
# raw session.
ombrel_add_test(NAME tst_messagesform SOURCES tst_messagesform.cpp
  LIBS ombrel_ui_messages ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS lyskomd threads)
ombrel_add_test(NAME tst_activeusersform SOURCES tst_activeusersform.cpp
  LIBS ombrel_ui_messages ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS lyskomd threads)
