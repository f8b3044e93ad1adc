ombrel_add_test(NAME tst_model SOURCES tst_model.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_caches SOURCES tst_caches.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_markasread SOURCES tst_markasread.cpp tst_model_fake.h LIBS ombrel_core TIMEOUT 60)
