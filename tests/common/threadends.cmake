zz_add_qtest(TestThreadEnds SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestThreadEnds.cpp LIBS zzcommon TIMEOUT 60)
