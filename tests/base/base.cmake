# The base under the widgets: resources, process-wide objects, frames, single
# instance, notifications, desktop settings.
set(_shell_home ${CMAKE_BINARY_DIR}/tests/shell-home)
file(MAKE_DIRECTORY ${_shell_home})
# Desktop settings stay in memory, against the schema built here.
set(_gs_memory GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR})

zz_add_qtest(TestShellResources SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestShellResources.cpp
    LIBS zzbase Qt5::Widgets ENV HOME=${_shell_home} ${_gs_memory})
zz_add_qtest(TestHeapWarmUp SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestHeapWarmUp.cpp LIBS zzbase)
zz_add_qtest(TestBackingStoreWarmUp SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBackingStoreWarmUp.cpp
    LIBS zzbase Qt5::Widgets)
zz_add_qtest(TestToolkitWarmUp SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestToolkitWarmUp.cpp LIBS zzbase)
zz_add_qtest(TestClientGlobals SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientGlobals.cpp
    LIBS zzbase ENV HOME=${_shell_home}/globals ${_gs_memory})
set_tests_properties(TestClientGlobals PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR})

zz_add_qtest(TestFramelessWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFramelessWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rootmessagerecorder.cpp
    LIBS zzbase ENV HOME=${_shell_home} ${_gs_memory})
zz_add_qtest(TestFramelessOffscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFramelessOffscreen.cpp
    LIBS zzbase ENV HOME=${_shell_home} ${_gs_memory})
zz_add_qtest(TestFramelessWm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFramelessWm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rootmessagerecorder.cpp
    LIBS zzbase ENV HOME=${_shell_home} ${_gs_memory})
zz_add_qtest(TestNotify SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestNotify.cpp
    LIBS zzbase ENV HOME=${_shell_home} ${_gs_memory})

add_executable(zzinstanceprobe ${CMAKE_CURRENT_LIST_DIR}/instanceprobe.cpp)
target_link_libraries(zzinstanceprobe PRIVATE zzbase)
zz_add_qtest(TestSingleApplication SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSingleApplication.cpp
    LIBS zzbase ENV HOME=${_shell_home} ${_gs_memory})
add_dependencies(TestSingleApplication zzinstanceprobe)

# The desktop setting, against the schema compiled into the build tree: in
# memory, through a key file another process writes, and with no schema.
# The suite writes the setting in process through gsettings-qt; the client
# itself loads GIO only when it reads the setting.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZZ_TEST_GSQT REQUIRED IMPORTED_TARGET gsettings-qt)
zz_add_qtest(TestDesktopSettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDesktopSettings.cpp
    LIBS zzbase PkgConfig::ZZ_TEST_GSQT
    ENV HOME=${_shell_home} ${_gs_memory})
set(_gs_env QT_QPA_PLATFORM=offscreen ZZ_SOURCE_DIR=${CMAKE_SOURCE_DIR} ZZ_BINARY_DIR=${CMAKE_BINARY_DIR}
    HOME=${_shell_home})
add_test(NAME TestDesktopSettingsKeyfile COMMAND TestDesktopSettings otherProcessChange)
set_tests_properties(TestDesktopSettingsKeyfile PROPERTIES TIMEOUT 300)
zz_test_environment(TestDesktopSettingsKeyfile ${_gs_env} GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR}
    GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=${_shell_home}/gsettings-keyfile)
file(MAKE_DIRECTORY ${_shell_home}/no-schemas)
add_test(NAME TestDesktopSettingsNoSchema COMMAND TestDesktopSettings missingSchema)
set_tests_properties(TestDesktopSettingsNoSchema PROPERTIES TIMEOUT 300)
zz_test_environment(TestDesktopSettingsNoSchema ${_gs_env} GSETTINGS_SCHEMA_DIR=${_shell_home}/no-schemas
    GSETTINGS_BACKEND=memory XDG_DATA_DIRS=${_shell_home}/no-schemas)

zz_add_qtest(TestInstanceSocket SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestInstanceSocket.cpp LIBS zzbase)
zz_add_qtest(TestLockTable SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLockTable.cpp LIBS zzbase)
zz_add_qtest(TestHandlerMeter SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestHandlerMeter.cpp LIBS zzbase)
