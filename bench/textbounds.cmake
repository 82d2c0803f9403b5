# Catalogue texts over their bounds (a cmd of 40 and 100 MiB): the service's
# local sync, the my-apps page's read and the detail read, time and memory.
if(TARGET zzservice AND TARGET zztestsupport)
    add_executable(bench_textbounds ${CMAKE_CURRENT_LIST_DIR}/bench_textbounds.cpp)
    target_link_libraries(bench_textbounds PRIVATE zzservice zzdatabase zztestsupport Qt5::Sql)
endif()
