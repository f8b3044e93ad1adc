# The connection, the cache object and the trace log, against a private lyskomd and a
# scripted peer.
foreach(t tst_communication_server tst_communication_peer tst_cache tst_trace)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
    ombrel_add_test(NAME ${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp
      LIBS ombrel_test_support tervax TIMEOUT 120 LABELS tervax)
  endif()
endforeach()
