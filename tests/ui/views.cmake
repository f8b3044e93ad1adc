# The text views and the links in shown texts.
ombrel_add_test(NAME tst_textlinks SOURCES tst_textlinks.cpp LIBS ombrel_ui_reading TIMEOUT 120 GUI)
ombrel_add_test(NAME tst_articleviews SOURCES tst_articleviews.cpp LIBS ombrel_ui_reading TIMEOUT 120 GUI)
ombrel_add_test(NAME tst_viewscreenshots SOURCES tst_viewscreenshots.cpp LIBS ombrel_ui_reading ombrel_test_support
                TIMEOUT 120 GUI LABELS lyskomd)
