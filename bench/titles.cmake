# The titles of a removal question among 20,000 installed-driver rows at
# their bounds: time and memory of one lookup.
if(TARGET zztestsupport AND TARGET zzpackage)
    add_executable(bench_titles ${CMAKE_CURRENT_LIST_DIR}/bench_titles.cpp)
    target_link_libraries(bench_titles PRIVATE zzpackage zzdatabase zztestsupport Qt5::Sql)
endif()
