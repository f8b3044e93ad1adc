# The style's standard icons, made when first drawn and shared per kind.
ombrel_add_test(NAME tst_standardicons SOURCES tst_standardicons.cpp LIBS ombrel_platform_gui TIMEOUT 60 GUI)
