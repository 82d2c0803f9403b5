# The sample store server and its test handle.
zz_add_qtest(TestSampleServer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSampleServer.cpp
    LIBS Qt5::Network Qt5::Sql
    TIMEOUT 120 SAMPLE_SERVER HEAVY)
if(TARGET zz-catalogue-builder)
    add_dependencies(TestSampleServer zz-catalogue-builder)
endif()
