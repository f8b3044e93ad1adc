# The conference, user and conference-information commands against a private lyskomd.
ombrel_add_test(NAME tst_conferencecommands SOURCES tst_conferencecommands.cpp
  LIBS ombrel_ui_writing ombrel_core ombrel_test_support TIMEOUT 180 GUI)
# The main window's side of the presentation questions.
ombrel_add_test(NAME tst_presentationhost SOURCES tst_presentationhost.cpp LIBS ombrel_ui_main TIMEOUT 60 GUI)
