# Card grids, task updates with many live cards, carousel frames.
add_executable(bench_widgets ${CMAKE_CURRENT_LIST_DIR}/bench_widgets.cpp)
target_link_libraries(bench_widgets PRIVATE zzwidgets zzdatabase Qt5::Widgets Qt5::Sql Qt5::Network)
