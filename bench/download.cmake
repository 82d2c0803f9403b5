# Package download: time to the first progress report and to the end, for one
# and for five parallel downloads, beside apt-get --download-only.
if(TARGET zztestsupport)
    add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/bench_download.cpp)
    target_link_libraries(bench_download PRIVATE zzqapt zztestsupport Qt5::Core)
endif()
