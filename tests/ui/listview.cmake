ombrel_add_test(NAME tst_listview SOURCES tst_listview.cpp LIBS ombrel_platform_gui TIMEOUT 60 GUI)
