# The main window against a private lyskomd: log-on, connection state, the ordered close.
ombrel_add_test(NAME tst_mainform SOURCES tst_mainform.cpp LIBS ombrel_ui_main ombrel_test_support TIMEOUT 180 GUI
  LABELS lyskomd threads)
