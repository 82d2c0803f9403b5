zz_add_qtest(TestTextPool SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTextPool.cpp LIBS zzdatabase TIMEOUT 60)
zz_add_qtest(TestLocalSoftwareManager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLocalSoftwareManager.cpp ${CMAKE_CURRENT_LIST_DIR}/dpkgroot.h
    LIBS zzdatabase TIMEOUT 120)
# Reads the database through the data-access classes; run as another user.
add_executable(zz_dao_reader ${CMAKE_CURRENT_LIST_DIR}/daoreader.cpp)
target_link_libraries(zz_dao_reader PRIVATE zzdatabase Qt5::Sql)

zz_add_qtest(TestSoftwareDao
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSoftwareDao.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
add_dependencies(TestSoftwareDao zz_dao_reader)
zz_add_qtest(TestDriverDao
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDriverDao.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
zz_add_qtest(TestIDriverDao
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestIDriverDao.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
zz_add_qtest(TestISoftwareDao
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestISoftwareDao.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
zz_add_qtest(TestISoftwareManager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestISoftwareManager.cpp ${CMAKE_CURRENT_LIST_DIR}/daofixture.h
            ${CMAKE_CURRENT_LIST_DIR}/dpkgroot.h
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
zz_add_qtest(TestPackageName SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPackageName.cpp LIBS zzdatabase)
