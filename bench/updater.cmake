# The self-updater: start to window mapped, and a whole update of the store
# package beside apt-get installing the same package in the same kind of root.
find_package(X11)
if(TARGET pril-zuzuzozo-updater AND TARGET zztestsupport AND X11_FOUND)
    add_executable(bench_updater ${CMAKE_CURRENT_LIST_DIR}/bench_updater.cpp
        ${CMAKE_SOURCE_DIR}/tests/updater/debfixture.cpp)
    target_link_libraries(bench_updater PRIVATE zztestsupport ${X11_LIBRARIES})
    target_compile_definitions(bench_updater PRIVATE
        ZZ_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZZ_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(bench_updater pril-zuzuzozo-updater zuzuzozo-service)
endif()
