# The search box, the search results page and its result rows: offscreen
# logic suites against the sample store server; the screenshot functions run
# again on a private X display with openbox ("<Suite>Shots").
set(_search_dir ${CMAKE_CURRENT_LIST_DIR})
set(_search_home ${CMAKE_BINARY_DIR}/test-homes/search)
file(MAKE_DIRECTORY ${_search_home})

zz_add_qtest(TestCompleteLineEdit
    SOURCES ${_search_dir}/TestCompleteLineEdit.cpp
    LIBS zzpages zzwidgetshots ENV HOME=${_search_home} TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestCompleteLineEdit FUNCTIONS screenshot SAMPLE_SERVER)

zz_add_qtest(TestSwSearchResultAppDetail
    SOURCES ${_search_dir}/TestSwSearchResultAppDetail.cpp
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 120)

zz_add_qtest(TestSwSearchResult
    SOURCES ${_search_dir}/TestSwSearchResult.cpp
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestSwSearchResult FUNCTIONS screenshot SAMPLE_SERVER)

# Searching in the main window under Xvfb with openbox, a fresh home per run;
# screenshots saved under ${CMAKE_BINARY_DIR}/screenshots/mainwindow.
set(_search_window_home ${CMAKE_BINARY_DIR}/test-homes/TestSearchInWindow)
zz_add_qtest(TestSearchInWindow
    SOURCES ${_search_dir}/TestSearchInWindow.cpp
    LIBS zzshell
    ENV HOME=${_search_window_home} XDG_CONFIG_HOME=${_search_window_home}/.config ZUZUZOZO_LAUNCHER=/bin/true
        GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR}
    TIMEOUT 300 SAMPLE_SERVER HEAVY LABELS screenshots)
