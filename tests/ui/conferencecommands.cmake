# The conference, user and conference-information commands against a private lyskomd.
ombrel_add_test(NAME tst_conferencecommands SOURCES tst_conferencecommands.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 180 GUI)
