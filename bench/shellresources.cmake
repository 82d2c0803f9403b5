# The client's look at start-up: translators, the application style sheet and
# a panel of 300 widgets shown with and without it.
add_executable(bench_shell_resources ${CMAKE_CURRENT_LIST_DIR}/bench_shell_resources.cpp)
target_link_libraries(bench_shell_resources PRIVATE zzbase Qt5::Widgets)
