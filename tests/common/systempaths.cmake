zz_add_qtest(TestSystemPaths SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSystemPaths.cpp LIBS zzcommon)
