# The catalogue pages: one program, one source file per measured page; every
# file registers its sections with ZZ_BENCH_SECTION.
file(GLOB _bench_pages_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/bench_pages/*.cpp)
add_executable(bench_pages ${_bench_pages_sources})
target_include_directories(bench_pages PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/bench_pages)
target_link_libraries(bench_pages PRIVATE zzpages zzwidgets zzdatabase Qt5::Widgets Qt5::Sql Qt5::Test)
# Sections that run against the sample store server use the test support.
if(TARGET zzwidgetshots)
    target_sources(bench_pages PRIVATE ${CMAKE_SOURCE_DIR}/tests/pages/allappscatalogue.cpp)
    target_link_libraries(bench_pages PRIVATE zzwidgetshots)
else()
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bench_pages/allapps.cpp
        ${CMAKE_CURRENT_LIST_DIR}/bench_pages/search.cpp
        ${CMAKE_CURRENT_LIST_DIR}/bench_pages/groups.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
