# The asynchronous-message thread against a private lyskomd.
ombrel_add_test(NAME tst_asyncmsg SOURCES tst_asyncmsg.cpp LIBS ombrel_core ombrel_test_support TIMEOUT 120
  LABELS lyskomd threads)
