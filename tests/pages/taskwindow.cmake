# The task window and its rows, over the real task manager downloading from
# the sample repository.
set(_taskwin_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestTaskListForm
    SOURCES ${_taskwin_dir}/TestTaskListForm.cpp ${_taskwin_dir}/taskwindowfixture.h
            ${_taskwin_dir}/dialogresponder.h
    LIBS zzpages zzqapt zzwidgetshots Qt5::Network Qt5::DBus TIMEOUT 300)
if(TARGET zz-catalogue-builder)
    add_dependencies(TestTaskListForm zz-catalogue-builder)
endif()

zz_add_qtest(TestTaskManagerForm
    SOURCES ${_taskwin_dir}/TestTaskManagerForm.cpp ${_taskwin_dir}/taskwindowfixture.h
    LIBS zzpages zzqapt Qt5::Network Qt5::DBus TIMEOUT 300)

# On a real X display with openbox: screenshots and the popup's click outside.
zz_add_qtest(TestTaskWindowScreens
    SOURCES ${_taskwin_dir}/TestTaskWindowScreens.cpp ${_taskwin_dir}/taskwindowfixture.h
    LIBS zzpages zzqapt Qt5::Network Qt5::DBus TIMEOUT 300)
