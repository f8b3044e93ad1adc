# The whole program against a lyskomd that is stopped while window commands run.
ombrel_add_test(NAME tst_sessionwaits SOURCES tst_sessionwaits.cpp
  LIBS ombrel_ui_reading ombrel_ui_main ombrel_ui_writing ombrel_ui_logon ombrel_core ombrel_test_support
  TIMEOUT 300 GUI LABELS lyskomd threads)
