# The system service: server data sync, archive unpack, local installation
# sync, scheduler and the running service.
zz_add_qtest(TestAptPinning SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAptPinning.cpp
    LIBS zzservice TIMEOUT 60)
zz_add_qtest(TestAppDataUnpack SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAppDataUnpack.cpp
    LIBS zzservice TIMEOUT 1500)
zz_add_qtest(TestArchiveUnpacker SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestArchiveUnpacker.cpp
    LIBS zzservice TIMEOUT 60)
zz_add_qtest(TestSyncLocalSoftwares SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSyncLocalSoftwares.cpp
    LIBS zzservice TIMEOUT 60 SAMPLE_SERVER)
zz_add_qtest(TestArchiveDownload SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestArchiveDownload.cpp
    LIBS zzservice TIMEOUT 120 SAMPLE_SERVER)
zz_add_qtest(TestBoundedHttpReply SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBoundedHttpReply.cpp
    LIBS zzservice TIMEOUT 120 SAMPLE_SERVER)
zz_add_qtest(TestSyncDBFromsrv SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSyncDBFromsrv.cpp
    LIBS zzservice TIMEOUT 180 SAMPLE_SERVER HEAVY)
add_dependencies(TestSyncDBFromsrv zz-catalogue-builder)
zz_add_qtest(TestDoDeamon SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDoDeamon.cpp ${CMAKE_CURRENT_LIST_DIR}/bussignals.h
    LIBS zzservice TIMEOUT 120 SAMPLE_SERVER HEAVY)
add_dependencies(TestDoDeamon zz-catalogue-builder)
zz_add_qtest(TestServiceII
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestServiceII.cpp
            ${CMAKE_CURRENT_LIST_DIR}/servicefixture.cpp ${CMAKE_CURRENT_LIST_DIR}/servicefixture.h
            ${CMAKE_CURRENT_LIST_DIR}/bussignals.h
    LIBS zzservice Qt5::DBus Qt5::Sql TIMEOUT 180 SAMPLE_SERVER HEAVY)
target_include_directories(TestServiceII PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(TestServiceII zuzuzozo-service zz-service-caller zz-catalogue-builder)
zz_add_qtest(TestAptUpdateScript SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAptUpdateScript.cpp
    LIBS zzcommon TIMEOUT 180 SAMPLE_SERVER)
add_dependencies(TestAptUpdateScript zz-catalogue-builder)
