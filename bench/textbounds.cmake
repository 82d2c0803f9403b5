# Catalogue texts over their bounds (a cmd of 40 and 100 MiB): the real
# service's memory, its local sync, the my-apps page's read and the detail
# read, time and memory.
if(TARGET zzservice AND TARGET zztestsupport)
    add_executable(bench_textbounds ${CMAKE_CURRENT_LIST_DIR}/bench_textbounds.cpp
        ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp)
    target_link_libraries(bench_textbounds PRIVATE zzservice zzdatabase zztestsupport Qt5::Sql Qt5::DBus)
    if(TARGET zuzuzozo-service)
        add_dependencies(bench_textbounds zuzuzozo-service zz-service-caller)
    endif()
endif()
