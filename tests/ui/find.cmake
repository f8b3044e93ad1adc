# The find and marked-texts windows against a private lyskomd.
ombrel_add_test(NAME tst_findtext SOURCES tst_findtext.cpp
  LIBS ombrel_ui_find ombrel_core ombrel_test_support TIMEOUT 240 GUI LABELS threads)
ombrel_add_test(NAME tst_viewmarks SOURCES tst_viewmarks.cpp
  LIBS ombrel_ui_find ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS threads)
# The find and marked-texts workers' batches against a scripted peer.
ombrel_add_test(NAME tst_find_peer SOURCES tst_find_peer.cpp
  LIBS ombrel_ui_find ombrel_core ombrel_test_support TIMEOUT 120 GUI LABELS threads)
