# Task records, the installed-package registry and the task manager.
set(_tasks_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestLocalPkgManager
    SOURCES ${_tasks_dir}/TestLocalPkgManager.cpp
    LIBS zzpackage zzdatabase Qt5::Sql Qt5::DBus TIMEOUT 60)

zz_add_qtest(TestTaskManager
    SOURCES ${_tasks_dir}/TestTaskManager.cpp
    LIBS zzpackage zzqapt Qt5::Network Qt5::DBus TIMEOUT 120)
