# The about box and its spinning figures, offscreen.
ombrel_add_test(NAME tst_spincube SOURCES tst_spincube.cpp LIBS ombrel_about ombrel_core TIMEOUT 120 GUI)
