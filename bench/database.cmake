# Local store database: dpkg status reading, Debian version comparison and
# catalogue search, beside libapt-pkg and bare SQLite.
find_library(ZZ_APT_PKG_LIBRARY apt-pkg)
find_library(ZZ_SQLITE3_LIBRARY sqlite3)
if(ZZ_APT_PKG_LIBRARY AND ZZ_SQLITE3_LIBRARY)
    add_executable(bench_database ${CMAKE_CURRENT_LIST_DIR}/bench_database.cpp)
    target_link_libraries(bench_database PRIVATE zzdatabase Qt5::Sql ${ZZ_APT_PKG_LIBRARY} ${ZZ_SQLITE3_LIBRARY})
endif()
