# The REST client of the store server, its records and reply parsers.
zz_add_qtest(TestReplyParsers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestReplyParsers.cpp
    LIBS zzserver
    TIMEOUT 60)
