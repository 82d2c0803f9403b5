# Self-updater: its classes against stand-ins for the package script, the
# repair script and the client (tests/updater/standin-*), the program itself,
# and the store package built by scripts/build-deb.sh.
if(TARGET zzupdater)
    set(_upd ${CMAKE_CURRENT_LIST_DIR})
    add_executable(zz_updater_standin_client ${_upd}/standinclient.cpp)
    set(_upd_fixture ${_upd}/updaterfixture.cpp ${_upd}/updaterfixture.h)

    zz_add_qtest(TestUpdaterInstalledVersion SOURCES ${_upd}/TestUpdaterInstalledVersion.cpp
        LIBS zzupdater TIMEOUT 60)
    zz_add_qtest(TestUpdaterClientProcess SOURCES ${_upd}/TestUpdaterClientProcess.cpp ${_upd_fixture}
        LIBS zzupdater Qt5::Widgets TIMEOUT 180)
    zz_add_qtest(TestUpdaterMainWindow SOURCES ${_upd}/TestUpdaterMainWindow.cpp ${_upd_fixture}
        LIBS zzupdater Qt5::Widgets TIMEOUT 600)
    foreach(_t TestUpdaterClientProcess TestUpdaterMainWindow)
        add_dependencies(${_t} zz_updater_standin_client)
    endforeach()
endif()
if(TARGET zzupdater)
    set(_upd_x ${_upd}/xtools.cpp ${_upd}/xtools.h)
    zz_add_qtest(TestUpdaterProgram SOURCES ${_upd}/TestUpdaterProgram.cpp ${_upd_fixture} ${_upd_x}
        LIBS Qt5::Widgets TIMEOUT 300)
    add_dependencies(TestUpdaterProgram zz_updater_standin_client pril-zuzuzozo-updater)
endif()
# The store package in both versions of the update and package tests
# (tests/dist), built once per run.
if(TARGET zzupdater AND TARGET zuzuzozo-service)
    add_test(NAME UpdaterDebs
        COMMAND bash -c "rm -rf updater-debs && for v in 1.9.0-1 2.0.0-1; do ${CMAKE_SOURCE_DIR}/scripts/build-deb.sh $v updater-debs >/dev/null || exit 1; done"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(UpdaterDebs PROPERTIES FIXTURES_SETUP updater_debs TIMEOUT 600)
    zz_test_environment(UpdaterDebs ZZ_BUILD_DIR=${CMAKE_BINARY_DIR}
        ZZ_DEB_CLIENT=$<TARGET_FILE:zz_updater_standin_client>)
    zz_add_qtest(TestUpdaterEndToEnd SOURCES ${_upd}/TestUpdaterEndToEnd.cpp ${_upd}/debfixture.cpp
        ${_upd}/debfixture.h ${_upd_x} ${_upd_fixture} FIXTURES updater_debs TIMEOUT 900 SAMPLE_SERVER HEAVY)
endif()
