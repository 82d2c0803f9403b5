zz_add_qtest(TestLocalSoftwareManager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLocalSoftwareManager.cpp ${CMAKE_CURRENT_LIST_DIR}/dpkgroot.h
    LIBS zzdatabase TIMEOUT 120)
zz_add_qtest(TestSoftwareDao
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSoftwareDao.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
