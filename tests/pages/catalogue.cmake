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
