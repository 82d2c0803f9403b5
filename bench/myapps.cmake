# My-apps page reloads, the driver page's cards and a driver row's reports.
if(TARGET zztestsupport AND TARGET zzpages)
    add_executable(bench_myapps ${CMAKE_CURRENT_LIST_DIR}/bench_myapps.cpp)
    target_link_libraries(bench_myapps PRIVATE zzpages zzdatabase zztestsupport Qt5::Sql Qt5::Test)
    if(TARGET zuzuzozo-dbinit)
        add_dependencies(bench_myapps zuzuzozo-dbinit)
    endif()
endif()
