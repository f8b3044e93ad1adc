# The main window against a private lyskomd: log-on, connection state, the ordered close.
ombrel_add_test(NAME tst_mainform SOURCES tst_mainform.cpp LIBS ombrel_ui_main ombrel_test_support TIMEOUT 180 GUI
  LABELS lyskomd threads)
# A step run after a window's first frame.
ombrel_add_test(NAME tst_firstframe SOURCES tst_firstframe.cpp LIBS ombrel_ui_main TIMEOUT 60 GUI)
