# The main window, start-up, navigation, search, custom groups, background
# reactions, settings menu and dialogs. Widgets run offscreen unless a suite
# needs a display; HOME is a directory of the build tree per suite.
set(_shell_dir ${CMAKE_CURRENT_LIST_DIR})
find_package(X11 REQUIRED)
add_library(zzmainwindowtestsupport STATIC ${_shell_dir}/dialogwatcher.cpp ${_shell_dir}/dialogwatcher.h
    ${_shell_dir}/wmcontrol.cpp ${_shell_dir}/wmcontrol.h)
target_link_libraries(zzmainwindowtestsupport PUBLIC zztestsupport zzwidgets Qt5::Widgets Qt5::Test
    ${X11_LIBRARIES})

function(zz_shell_qtest name)
    cmake_parse_arguments(S "" "TIMEOUT" "LIBS;ENV" ${ARGN})
    set(_home ${CMAKE_BINARY_DIR}/test-homes/${name})
    file(MAKE_DIRECTORY ${_home})
    zz_add_qtest(${name} SOURCES ${_shell_dir}/${name}.cpp
        LIBS zzmainwindowtestsupport ${S_LIBS}
        ENV HOME=${_home} XDG_CONFIG_HOME=${_home}/.config ZUZUZOZO_LAUNCHER=/bin/true
            GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR} ${S_ENV}
        TIMEOUT ${S_TIMEOUT})
endfunction()

zz_shell_qtest(TestSearchHistory LIBS zzshell TIMEOUT 60)
zz_shell_qtest(TestUserBadge LIBS zzshell TIMEOUT 300)
zz_shell_qtest(TestResultNotice LIBS zzshell TIMEOUT 60)
zz_shell_qtest(TestCustomGroups LIBS zzshell TIMEOUT 240)
zz_shell_qtest(TestWidget LIBS zzshell zzqapt TIMEOUT 600)
zz_shell_qtest(TestSettingsDialogs LIBS zzshell zzpictureprobe TIMEOUT 300)
zz_shell_qtest(TestTranslucentWindows LIBS zzshell TIMEOUT 120)
add_test(NAME TestWidgetRepair COMMAND TestWidget brokenCacheRepair)
set_tests_properties(TestWidgetRepair PROPERTIES TIMEOUT 300)
zz_test_environment(TestWidgetRepair QT_QPA_PLATFORM=offscreen ZZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ZZ_BINARY_DIR=${CMAKE_BINARY_DIR} HOME=${CMAKE_BINARY_DIR}/test-homes/TestWidgetRepair
    ZUZUZOZO_LAUNCHER=/bin/true ZZ_REPAIR_CASE=1 ZUZUZOZO_NETWORK_MODULE=$<TARGET_FILE:zznetwork>)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-homes/TestWidgetRepair)
add_test(NAME TestWidgetOffline COMMAND TestWidget offlineThroughServerFaults)
set_tests_properties(TestWidgetOffline PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED SampleData)
zz_test_environment(TestWidgetOffline QT_QPA_PLATFORM=offscreen ZZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ZZ_BINARY_DIR=${CMAKE_BINARY_DIR} HOME=${CMAKE_BINARY_DIR}/test-homes/TestWidgetOffline
    ZUZUZOZO_LAUNCHER=/bin/true GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR}
    ZZ_OFFLINE_CASE=1 ZUZUZOZO_NETWORK_MODULE=$<TARGET_FILE:zznetwork>)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-homes/TestWidgetOffline)
# The real program under Xvfb with openbox.
zz_shell_qtest(TestClientStartup TIMEOUT 600)
add_dependencies(TestClientStartup pril-zuzuzozo)
# Preloaded into the client: tells of environment changes made beside threads.
add_library(zz_envwatch MODULE ${_shell_dir}/envwatch.cpp)
target_link_libraries(zz_envwatch PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(TestClientStartup PRIVATE ZZ_ENVWATCH="$<TARGET_FILE:zz_envwatch>")
add_dependencies(TestClientStartup zz_envwatch)
# The window as the program wires it, under Xvfb with openbox: the menu's
# place, the maximise button, the close question, the desktop setting written
# by another process (key-file backend).
zz_shell_qtest(TestClientWindow LIBS zzshell zzqapt TIMEOUT 300
    ENV GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-homes/TestClientWindow/gsettings)
set_tests_properties(TestClientWindow PROPERTIES FIXTURES_REQUIRED SampleData PROCESSORS 2 LABELS heavy)
# The maximise button again, on a display without a window manager.
set(_nowm_home ${CMAKE_BINARY_DIR}/test-homes/TestClientWindowNoWm)
file(MAKE_DIRECTORY ${_nowm_home})
add_test(NAME TestClientWindowNoWm COMMAND TestClientWindow maxButtonShowsRestoreOnceMaximised)
zz_test_environment(TestClientWindowNoWm ${ZZ_TEST_ENV} HOME=${_nowm_home}
    XDG_CONFIG_HOME=${_nowm_home}/gsettings ZUZUZOZO_LAUNCHER=/bin/true GSETTINGS_BACKEND=keyfile
    GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR} ZZ_TEST_NO_WINDOW_MANAGER=1)
zz_test_timeout(TestClientWindowNoWm 300)
set_tests_properties(TestClientWindowNoWm PROPERTIES FIXTURES_REQUIRED SampleData PROCESSORS 2 LABELS heavy)
# A real install through the install chain (service, package script, sample
# repository) ends in the toast a user sees; runs as root, acts as a desktop
# user.
zz_shell_qtest(TestInstallToast LIBS zzshell zzinstallchain TIMEOUT 300)
set_tests_properties(TestInstallToast PROPERTIES FIXTURES_REQUIRED SampleData PROCESSORS 2 LABELS heavy)
# Pictures of the window, menu, dialogs and a toast under Xvfb with openbox.
zz_shell_qtest(TestMainWindowScreenshots LIBS zzshell TIMEOUT 300)
# Notes every program the client starts and whether its window's map was
# asked for by then (tests/support/childwatch).
target_compile_definitions(TestClientStartup PRIVATE ZZ_CHILDWATCH="$<TARGET_FILE:zz_childwatch>")
add_dependencies(TestClientStartup zz_childwatch)
# The end at the close of the last window, with a picture arriving.
zz_add_qtest(TestEndAtClose SOURCES ${_shell_dir}/TestEndAtClose.cpp
    LIBS zzshell zznet zztestsupport TIMEOUT 60 SAMPLE_SERVER)
