# The client's start: exec to window map, idle memory, GUI stalls and home
# data, plain and with a slow dpkg, a heartbeat host that never resolves and
# a 10,000-row catalogue.
find_package(X11)
if(TARGET pril-zuzuzozo AND TARGET zztestsupport AND X11_FOUND)
    add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp
        ${CMAKE_SOURCE_DIR}/tests/shell/wmcontrol.cpp)
    target_link_libraries(bench_startup PRIVATE zztestsupport Qt5::Network Qt5::Sql ${X11_LIBRARIES})
    target_compile_definitions(bench_startup PRIVATE
        ZZ_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZZ_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bench_bare_window.cpp)
    target_link_libraries(bench_bare_window PRIVATE Qt5::Widgets)
    foreach(_dep bench_bare_window pril-zuzuzozo zuzuzozo-service zz-catalogue-builder zuzuzozo-dbinit)
        if(TARGET ${_dep})
            add_dependencies(bench_startup ${_dep})
        endif()
    endforeach()
endif()
