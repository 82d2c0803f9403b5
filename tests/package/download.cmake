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
# The application ended while a download and a picture decode run, by a
# probe started many times under load.
add_executable(zz_end_while_busy_probe ${CMAKE_CURRENT_LIST_DIR}/endwhilebusyprobe.cpp)
target_link_libraries(zz_end_while_busy_probe PRIVATE zzpackage zzserver zztestsupport Qt5::Gui)
zz_add_qtest(TestEndWhileBusy
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestEndWhileBusy.cpp
    LIBS zzqapt
    TIMEOUT 600 SAMPLE_SERVER HEAVY)
add_dependencies(TestEndWhileBusy zz_end_while_busy_probe)
