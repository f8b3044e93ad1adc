# The reading window against a private lyskomd.
ombrel_add_test(NAME tst_readarticleform SOURCES tst_readarticleform.cpp
  LIBS ombrel_ui_reading ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS threads)
# Replies that fit nothing, from a scripted peer.
ombrel_add_test(NAME tst_readarticleform_peer SOURCES tst_readarticleform_peer.cpp
  LIBS ombrel_ui_reading ombrel_core ombrel_test_support TIMEOUT 120 GUI)
# The reading window inside the main window.
ombrel_add_test(NAME tst_readarticleform_main SOURCES tst_readarticleform_main.cpp
  LIBS ombrel_ui_reading ombrel_ui_main ombrel_ui_writing ombrel_core TIMEOUT 60 GUI)
