# The main window's commands, status bar, icon and debug dump, and its own actions against a
# private lyskomd.
ombrel_add_test(NAME tst_mainformcommands SOURCES tst_mainformcommands.cpp LIBS ombrel_ui_main ombrel_test_support
  TIMEOUT 180 GUI LABELS lyskomd)
