# The settings dialog against a private lyskomd inside the program's windows, and against a
# scripted peer whose server refuses the save; the window-settings dialog.
ombrel_add_test(NAME tst_configform SOURCES tst_configform.cpp
  LIBS ombrel_ui_settings ombrel_ui_reading ombrel_ui_main ombrel_core ombrel_test_support TIMEOUT 240 GUI
  LABELS lyskomd threads)
ombrel_add_test(NAME tst_configform_peer SOURCES tst_configform_peer.cpp
  LIBS ombrel_ui_settings ombrel_ui_main ombrel_core ombrel_test_support TIMEOUT 120 GUI)
ombrel_add_test(NAME tst_windowsettingsform SOURCES tst_windowsettingsform.cpp
  LIBS ombrel_ui_settings ombrel_ui_reading ombrel_ui_main ombrel_core TIMEOUT 120 GUI)
# The main window's placement under Xvfb with a window manager, both started by the test.
ombrel_add_test(NAME tst_placement_frame SOURCES tst_placement_frame.cpp
  LIBS ombrel_ui_settings ombrel_ui_reading ombrel_ui_main ombrel_core TIMEOUT 120 GUI)
