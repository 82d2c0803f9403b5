# Package engine: install selection, package download and the engine facade,
# against real repositories with libapt isolated in temporary roots.
zz_add_qtest(TestCacheSetHelperAPTGet
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestCacheSetHelperAPTGet.cpp
    LIBS zzqapt
    TIMEOUT 120)
zz_add_qtest(TestTransferRateFloor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTransferRateFloor.cpp
    LIBS zzqapt
    TIMEOUT 30)
zz_add_qtest(TestZebdownload
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestZebdownload.cpp
    LIBS zzqapt
    TIMEOUT 180 SAMPLE_SERVER)
zz_add_qtest(TestAptWorker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAptWorker.cpp
    LIBS zzqapt
    TIMEOUT 180 SAMPLE_SERVER)
