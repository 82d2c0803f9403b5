# The catalogue pages: offscreen logic suites against the sample store server;
# each suite's "screenshot" function runs again on a private X display with
# openbox ("<Suite>Shots") and saves under ${CMAKE_BINARY_DIR}/screenshots/widgets.
set(_catalogue_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestSwOfflineW
    SOURCES ${_catalogue_dir}/TestSwOfflineW.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 120)
zz_widget_shots(TestSwOfflineW FUNCTIONS screenshot)

zz_add_qtest(TestSwHotAppW
    SOURCES ${_catalogue_dir}/TestSwHotAppW.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestSwHotAppW FUNCTIONS screenshot SAMPLE_SERVER)

# The all-apps page against a 20-category catalogue.
zz_add_qtest(TestSwAllAppW
    SOURCES ${_catalogue_dir}/TestSwAllAppW.cpp ${_catalogue_dir}/allappscatalogue.cpp
            ${_catalogue_dir}/allappscatalogue.h
    LIBS zzpages zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestSwAllAppW FUNCTIONS screenshot SAMPLE_SERVER)

# The group overview page and the checker, which nothing opens yet.
zz_add_qtest(TestPagesWithoutCaller
    SOURCES ${_catalogue_dir}/TestPagesWithoutCaller.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 180 SAMPLE_SERVER)

# The all-apps page in the main window, under Xvfb with openbox.
set(_allapps_home ${CMAKE_BINARY_DIR}/test-homes/TestAllAppsWindow)
file(MAKE_DIRECTORY ${_allapps_home})
zz_add_qtest(TestAllAppsWindow
    SOURCES ${_catalogue_dir}/TestAllAppsWindow.cpp ${_catalogue_dir}/allappscatalogue.cpp
            ${_catalogue_dir}/allappscatalogue.h
    LIBS zzshell TIMEOUT 300 SAMPLE_SERVER
    ENV HOME=${_allapps_home} XDG_CONFIG_HOME=${_allapps_home}/.config ZUZUZOZO_LAUNCHER=/bin/true
        GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR})
