# Parse time of the store server's reply parsers.
add_executable(bench_parsers ${CMAKE_CURRENT_LIST_DIR}/bench_parsers.cpp)
target_link_libraries(bench_parsers PRIVATE zzserver Qt5::Core)
