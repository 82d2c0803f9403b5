# The store widgets: offscreen logic suites, screenshots saved under
# ${CMAKE_BINARY_DIR}/screenshots/widgets for a person to judge.
set(_widgets_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(zzwidgetshots STATIC ${_widgets_dir}/widgetshots.cpp ${_widgets_dir}/widgetshots.h)
target_link_libraries(zzwidgetshots PUBLIC zztestsupport zzwidgets Qt5::Widgets Qt5::Test)

zz_add_qtest(TestSwRootW
    SOURCES ${_widgets_dir}/TestSwRootW.cpp
    LIBS zzwidgets TIMEOUT 240)

zz_add_qtest(TestCusQDialog
    SOURCES ${_widgets_dir}/TestCusQDialog.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)

zz_add_qtest(TestCommonControls
    SOURCES ${_widgets_dir}/TestCommonControls.cpp
    LIBS zzwidgets zzwidgetshots TIMEOUT 120)
