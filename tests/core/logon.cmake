# The log-on: name lookup, membership loading, the log-on and new-account threads, against a
# private lyskomd and a scripted peer.
ombrel_add_test(NAME tst_logon SOURCES tst_logon.cpp tst_logon_fixture.h
  LIBS ombrel_core ombrel_test_support TIMEOUT 120 LABELS lyskomd threads)
ombrel_add_test(NAME tst_logon_peer SOURCES tst_logon_peer.cpp tst_logon_fixture.h
  LIBS ombrel_core ombrel_test_support TIMEOUT 60 LABELS threads)
ombrel_add_test(NAME tst_namelookup SOURCES tst_namelookup.cpp
  LIBS ombrel_core ombrel_test_support TIMEOUT 60 LABELS lyskomd)
