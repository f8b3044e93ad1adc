# The program's own controls and the events window.
ombrel_add_test(NAME tst_lyskomtextedit SOURCES tst_lyskomtextedit.cpp LIBS ombrel_ui_controls TIMEOUT 60 GUI)
ombrel_add_test(NAME tst_itemeditlist SOURCES tst_itemeditlist.cpp LIBS ombrel_ui_controls TIMEOUT 60 GUI)
ombrel_add_test(NAME tst_eventlog SOURCES tst_eventlog.cpp LIBS ombrel_ui_main TIMEOUT 60 GUI)
