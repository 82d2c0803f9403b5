# Local store database: dpkg status reading, Debian version comparison and
# catalogue search, each beside libapt-pkg or on its own.
find_library(ZZ_APT_PKG_LIBRARY apt-pkg)
if(ZZ_APT_PKG_LIBRARY)
    add_executable(bench_database ${CMAKE_CURRENT_LIST_DIR}/bench_database.cpp)
    target_link_libraries(bench_database PRIVATE zzdatabase Qt5::Sql ${ZZ_APT_PKG_LIBRARY})
endif()
