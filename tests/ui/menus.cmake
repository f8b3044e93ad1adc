# The main window's menu bar with each document window's menus merged in turn, and every
# entry reached by keyboard.
ombrel_add_test(NAME tst_menus SOURCES tst_menus.cpp
  LIBS ombrel_ui_reading ombrel_ui_writing ombrel_ui_messages ombrel_ui_main ombrel_core TIMEOUT 60 GUI)
