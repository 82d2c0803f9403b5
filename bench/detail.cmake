# App detail page against the sample store server: load, pictures, paging.
if(TARGET zztestsupport AND TARGET zzpages)
    add_executable(bench_detail ${CMAKE_CURRENT_LIST_DIR}/bench_detail.cpp)
    target_link_libraries(bench_detail PRIVATE zzpages zztestsupport Qt5::Test)
endif()
