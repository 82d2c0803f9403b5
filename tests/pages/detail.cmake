# The app detail page: its rules, its two small cards, the page itself, its
# action area over the real task manager, and its screenshots.
set(_detail_dir ${CMAKE_CURRENT_LIST_DIR})
set(_detail_fixture ${_detail_dir}/detailfixture.cpp ${_detail_dir}/detailfixture.h)

zz_add_qtest(TestDetailRules
    SOURCES ${_detail_dir}/TestDetailRules.cpp
    LIBS zzpages TIMEOUT 60)

zz_add_qtest(TestDetailCards
    SOURCES ${_detail_dir}/TestDetailCards.cpp ${_detail_fixture}
    LIBS zzpages zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestSwAppDetailW
    SOURCES ${_detail_dir}/TestSwAppDetailW.cpp ${_detail_fixture}
    LIBS zzpages zzwidgetshots TIMEOUT 300)

# Runs as root and acts as a desktop user, like the task chain test.
zz_add_qtest(TestDetailActions
    SOURCES ${_detail_dir}/TestDetailActions.cpp
    LIBS zzpages zzinstallchain TIMEOUT 300 SAMPLE_SERVER HEAVY)

# Needs a real X server (screenshots, the desktop's URL opener).
zz_add_qtest(TestDetailDesktop
    SOURCES ${_detail_dir}/TestDetailDesktop.cpp ${_detail_fixture}
    LIBS zzpages zzwidgetshots TIMEOUT 180)

# Pictures from outside in every place that shows one: decoded off the GUI
# thread, never beyond the budget; the detail page's screenshot on X.
zz_add_qtest(TestPicturesOffGuiThread
    SOURCES ${_detail_dir}/TestPicturesOffGuiThread.cpp ${_detail_fixture}
    LIBS zzshell zzpages zzwidgetshots zzpictureprobe TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestPicturesOffGuiThread FUNCTIONS detailPageScreenshot SAMPLE_SERVER)

# Every place that binds an action to an app drops it when the app changes.
zz_add_qtest(TestActionsFollowTheirApp
    SOURCES ${_detail_dir}/TestActionsFollowTheirApp.cpp ${_detail_fixture}
    LIBS zzpages zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)

# The first install click keeps the page where it is (X server and openbox:
# the click's focus is what moved it).
zz_add_qtest(TestFirstInstallKeepsScroll
    SOURCES ${_detail_dir}/TestFirstInstallKeepsScroll.cpp ${_detail_fixture}
    LIBS zzpages zzwidgetshots TIMEOUT 180 SAMPLE_SERVER)
