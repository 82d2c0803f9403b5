# The service's local installation sync (this machine's dpkg status and a
# synthetic one of 10,000 packages, beside libapt-pkg's parse of the same
# file), the cost of an idle tick, the idle service's resident memory, and
# the service's memory, bus latency and fetches under a hostile store server.
find_library(ZZ_SVC_APT_PKG_LIBRARY apt-pkg)
if(ZZ_SVC_APT_PKG_LIBRARY AND TARGET zzservice AND TARGET zztestsupport)
    add_executable(bench_service ${CMAKE_CURRENT_LIST_DIR}/bench_service.cpp
        ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp)
    target_link_libraries(bench_service PRIVATE zzservice zztestsupport Qt5::Sql Qt5::DBus
        ${ZZ_SVC_APT_PKG_LIBRARY})
    target_compile_definitions(bench_service PRIVATE
        ZZ_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZZ_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TARGET zuzuzozo-service)
        add_dependencies(bench_service zuzuzozo-service zz-service-caller)
    endif()
endif()
