# Requests posted in batches: one refused or failed reply spoils nothing else; a lost
# connection fails every batch at once.
ombrel_add_test(NAME tst_batches_peer SOURCES tst_batches_peer.cpp LIBS ombrel_core ombrel_test_support
  TIMEOUT 60 LABELS threads)
