# The text-properties window and the conference-attributes dialog against a private lyskomd.
ombrel_add_test(NAME tst_properties SOURCES tst_properties.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 180 GUI)
