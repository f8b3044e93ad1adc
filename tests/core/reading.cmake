# The reading engine: read order and marks, the read-next worker, the subject scanner and
# the activity announcements.
ombrel_add_test(NAME tst_readorder_links SOURCES tst_readorder_links.cpp tst_model_fake.h LIBS ombrel_core
  TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_activity SOURCES tst_activity.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60)
