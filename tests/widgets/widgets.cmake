# The store widgets: offscreen logic suites, screenshots saved under
# ${CMAKE_BINARY_DIR}/screenshots/widgets for a person to judge.
set(_widgets_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(zzwidgetshots STATIC ${_widgets_dir}/widgetshots.cpp ${_widgets_dir}/widgetshots.h
    ${_widgets_dir}/widgettestkit.cpp ${_widgets_dir}/widgettestkit.h)
target_link_libraries(zzwidgetshots PUBLIC zztestsupport zzwidgets Qt5::Widgets Qt5::Test)

zz_add_qtest(TestSwRootW
    SOURCES ${_widgets_dir}/TestSwRootW.cpp
    LIBS zzwidgets TIMEOUT 300 SAMPLE_SERVER)

set(_widgets_home ${CMAKE_BINARY_DIR}/test-homes/TestCusPushButton)
file(MAKE_DIRECTORY ${_widgets_home})
zz_add_qtest(TestCusPushButton SOURCES ${_widgets_dir}/TestCusPushButton.cpp
    LIBS zzwidgets ENV HOME=${_widgets_home} GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR})

zz_add_qtest(TestCusQDialog
    SOURCES ${_widgets_dir}/TestCusQDialog.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestCommonControls
    SOURCES ${_widgets_dir}/TestCommonControls.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestRingProcessButton
    SOURCES ${_widgets_dir}/TestRingProcessButton.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestPageInfoWidget
    SOURCES ${_widgets_dir}/TestPageInfoWidget.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

# The card rules with the real task manager (no package script, no bus) and
# an installed-software table in a temporary root.
zz_add_qtest(TestCardState
    SOURCES ${_widgets_dir}/TestCardState.cpp
    LIBS zzwidgets zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300)

# 打开 with the real task manager and an installed-software table and
# packages in a temporary root.
zz_add_qtest(TestAppLaunch
    SOURCES ${_widgets_dir}/TestAppLaunch.cpp
    LIBS zzwidgets zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300)

zz_add_qtest(TestPictureCards
    SOURCES ${_widgets_dir}/TestPictureCards.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)

zz_add_qtest(TestCarouselImageW
    SOURCES ${_widgets_dir}/TestCarouselImageW.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestHotAppForm
    SOURCES ${_widgets_dir}/TestHotAppForm.cpp
    LIBS zzwidgets zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 120)

# Cards on the whole install chain (the task chain's set-up).
zz_add_qtest(TestHotAppFormChain
    SOURCES ${_widgets_dir}/TestHotAppFormChain.cpp
    LIBS zzwidgets zzwidgetshots zzinstallchain zzpackage zzqapt zzdatabase Qt5::Sql Qt5::Network TIMEOUT 600
    SAMPLE_SERVER HEAVY)

zz_widget_shots(TestCusQDialog FUNCTIONS screenshots)
zz_widget_shots(TestRingProcessButton FUNCTIONS screenshots)
zz_widget_shots(TestPageInfoWidget FUNCTIONS screenshot)
zz_widget_shots(TestHotAppForm FUNCTIONS screenshot)
zz_widget_shots(TestPictureCards FUNCTIONS screenshot SAMPLE_SERVER)
zz_widget_shots(TestCarouselImageW FUNCTIONS screenshot SAMPLE_SERVER)
