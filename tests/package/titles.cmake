# The titles of a removal question, looked up by the names asked in a
# flooded installed-driver table (SQLite's own library counts the work).
find_library(ZZ_SQLITE3_LIBRARY sqlite3)
if(ZZ_SQLITE3_LIBRARY)
    zz_add_qtest(TestPackageTitles
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPackageTitles.cpp ${CMAKE_CURRENT_LIST_DIR}/floodeddrivers.h
                ${CMAKE_SOURCE_DIR}/tests/database/daofixture.h
        LIBS zzpackage zzdatabase Qt5::Sql ${ZZ_SQLITE3_LIBRARY} TIMEOUT 120)
endif()
