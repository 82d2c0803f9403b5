# Repeated SIGKILLs of the real service during its data work, with the checks
# of what each kill leaves behind (prints figures; not a test).
if(TARGET zztestsupport AND TARGET zuzuzozo-service)
    add_executable(bench_killrun ${CMAKE_CURRENT_LIST_DIR}/bench_killrun.cpp)
    target_link_libraries(bench_killrun PRIVATE zztestsupport zzdatabase Qt5::Sql)
    add_dependencies(bench_killrun zuzuzozo-service)
endif()
