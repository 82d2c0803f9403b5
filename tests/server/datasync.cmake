# Install-history sync: a temporary installed-software database and the
# sample store server; local dates in a fixed zone east of UTC.
zz_add_qtest(TestDataSyncWorker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDataSyncWorker.cpp
    LIBS zzserver zzdatabase Qt5::Sql
    ENV TZ=CST-8
    TIMEOUT 120 SAMPLE_SERVER)
