ombrel_add_test(NAME tst_wire SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wire.cpp LIBS tervax TIMEOUT 60
  LABELS tervax)
ombrel_add_test(NAME tst_fuzzdecoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fuzzdecoder.cpp LIBS tervax
  TIMEOUT 120 LABELS tervax fuzz)
