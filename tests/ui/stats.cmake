# The statistics windows: against a private lyskomd, and against a scripted peer for the
# older requests and a connection that breaks.
ombrel_add_test(NAME tst_statistics SOURCES tst_statistics.cpp
  LIBS ombrel_ui_stats ombrel_core ombrel_test_support TIMEOUT 180 GUI LABELS threads)
ombrel_add_test(NAME tst_statistics_peer SOURCES tst_statistics_peer.cpp
  LIBS ombrel_ui_stats ombrel_core ombrel_test_support TIMEOUT 120 GUI LABELS threads)
