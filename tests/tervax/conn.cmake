# The connection, the cache object and the trace log, against a private lyskomd and a
# scripted peer.
foreach(t tst_communication_server tst_communication_peer tst_communication_flood tst_cache tst_trace)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
    ombrel_add_test(NAME ${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp
      LIBS ombrel_test_support tervax TIMEOUT 120 LABELS tervax)
  endif()
endforeach()
# The lyskomd fixture itself.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tst_communication_fixture.cpp AND TARGET ombrel_server_probe)
  ombrel_add_test(NAME tst_communication_fixture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_communication_fixture.cpp
    LIBS ombrel_test_support TIMEOUT 120 LABELS tervax)
  target_compile_definitions(tst_communication_fixture PRIVATE
    OMBREL_SERVER_PROBE="$<TARGET_FILE:ombrel_server_probe>")
  add_dependencies(tst_communication_fixture ombrel_server_probe)
endif()
