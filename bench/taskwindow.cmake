# Task window: rebuild of the tabs and one progress report.
if(TARGET zztestsupport AND TARGET zzpages)
    add_executable(bench_taskwindow ${CMAKE_CURRENT_LIST_DIR}/bench_taskwindow.cpp)
    target_link_libraries(bench_taskwindow PRIVATE zzpages zzqapt zztestsupport Qt5::Test)
endif()
