# The REST client of the store server, its records and reply parsers.
zz_add_qtest(TestNetworkBackend
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestNetworkBackend.cpp
    LIBS zzserver
    TIMEOUT 60)
zz_add_qtest(TestReplyParsers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestReplyParsers.cpp
    LIBS zzserver
    TIMEOUT 60)

# Against the sample store server (python3). The header values are kept per
# process, so the run without a customisation text is a second process.
zz_add_qtest(TestHttpConn
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestHttpConn.cpp
    LIBS zzserver
    TIMEOUT 180 SAMPLE_SERVER)
add_test(NAME TestHttpConnNoCustom COMMAND TestHttpConn requests commonHeaders)
set_tests_properties(TestHttpConnNoCustom PROPERTIES FIXTURES_REQUIRED SampleData)
zz_test_environment(TestHttpConnNoCustom ${ZZ_TEST_ENV} ZZ_HTTPCONN_NO_CUSTOM=1)
zz_test_timeout(TestHttpConnNoCustom 120)

# The REST client and the picture fetcher under a hostile server: hangs,
# huge replies, a picture bomb.
zz_add_qtest(TestHostileServer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestHostileServer.cpp
    LIBS zzserver Qt5::Gui TIMEOUT 120 SAMPLE_SERVER)
