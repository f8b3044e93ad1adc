ombrel_add_test(NAME tst_model SOURCES tst_model.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_caches SOURCES tst_caches.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_markasread SOURCES tst_markasread.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_model_lyskomd SOURCES tst_model_lyskomd.cpp tst_model_counting.h
  LIBS ombrel_core ombrel_test_support TIMEOUT 120 LABELS lyskomd)
ombrel_add_test(NAME tst_caches_peer SOURCES tst_caches_peer.cpp LIBS ombrel_core ombrel_test_support TIMEOUT 60)
