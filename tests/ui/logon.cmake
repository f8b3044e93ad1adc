# The log-on windows.
ombrel_add_test(NAME tst_loginform SOURCES tst_loginform.cpp LIBS ombrel_ui_logon ombrel_ui_main TIMEOUT 60 GUI)
