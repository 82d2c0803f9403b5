# The shell's base: resources, process-wide objects, frames, single instance,
# notifications, desktop settings; and the shared push button.
set(_shell_home ${CMAKE_BINARY_DIR}/tests/shell-home)
file(MAKE_DIRECTORY ${_shell_home})

zz_add_qtest(TestShellResources SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestShellResources.cpp
    LIBS zzshellbase Qt5::Widgets ENV HOME=${_shell_home})
zz_add_qtest(TestClientGlobals SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientGlobals.cpp
    LIBS zzshellbase ENV HOME=${_shell_home}/globals)
set_tests_properties(TestClientGlobals PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
zz_add_qtest(TestCusPushButton SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestCusPushButton.cpp
    LIBS zzwidgets ENV HOME=${_shell_home})
