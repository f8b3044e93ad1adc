# The reading engine: read order and marks, the read-next worker, the subject scanner and
# the activity announcements.
ombrel_add_test(NAME tst_readorder_links SOURCES tst_readorder_links.cpp tst_model_fake.h LIBS ombrel_core
  TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_activity SOURCES tst_activity.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_readorder SOURCES tst_readorder.cpp tst_readorder_fixture.h
  LIBS ombrel_core ombrel_test_support TIMEOUT 120 LABELS threads)
ombrel_add_test(NAME tst_subjectscanner SOURCES tst_subjectscanner.cpp tst_readorder_fixture.h
  LIBS ombrel_core ombrel_test_support TIMEOUT 120 LABELS threads)
