# The write window and the name picker: against a private lyskomd, and against a scripted
# peer for an older server and a connection that breaks.
ombrel_add_test(NAME tst_writetext SOURCES tst_writetext.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS threads)
ombrel_add_test(NAME tst_writetext_peer SOURCES tst_writetext_peer.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 120 GUI LABELS threads)
ombrel_add_test(NAME tst_namepicker SOURCES tst_namepicker.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 120 GUI)
ombrel_add_test(NAME tst_unsenttext SOURCES tst_unsenttext.cpp
  LIBS ombrel_ui_writing ombrel_ui_reading ombrel_ui_main ombrel_core TIMEOUT 120 GUI)
