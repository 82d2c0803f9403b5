zz_add_qtest(TestEndingPool SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestEndingPool.cpp LIBS zzcommon TIMEOUT 60)
