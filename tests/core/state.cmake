# Process-wide state, requests, utilities, containers, synchronisation, threads, encoding.
ombrel_add_test(NAME tst_requests SOURCES tst_requests.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_utilities SOURCES tst_utilities.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_sortedlist SOURCES tst_sortedlist.cpp LIBS ombrel_core TIMEOUT 60)
ombrel_add_test(NAME tst_synchronisation SOURCES tst_synchronisation.cpp LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_threads SOURCES tst_threads.cpp LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_cp1252 SOURCES tst_cp1252.cpp LIBS ombrel_platform TIMEOUT 60)
ombrel_add_test(NAME tst_globals SOURCES tst_globals.cpp LIBS ombrel_core TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_prompts SOURCES tst_prompts.cpp LIBS ombrel_core TIMEOUT 60 LABELS threads)
