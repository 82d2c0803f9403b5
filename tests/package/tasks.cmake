# Task records, the installed-package registry and the task manager.
set(_tasks_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestLocalPkgManager
    SOURCES ${_tasks_dir}/TestLocalPkgManager.cpp
    LIBS zzpackage zzdatabase Qt5::Sql Qt5::DBus TIMEOUT 60)
add_dependencies(TestLocalPkgManager zz_db_lockholder)

zz_add_qtest(TestTaskManager
    SOURCES ${_tasks_dir}/TestTaskManager.cpp
    LIBS zzpackage zzqapt Qt5::Network Qt5::DBus TIMEOUT 120 SAMPLE_SERVER)

# A removal's launcher job held by a stand-in service on a private system
# bus (its own suite: the bus is chosen once per process).
zz_add_qtest(TestRemovalLauncherJob
    SOURCES ${_tasks_dir}/TestRemovalLauncherJob.cpp
    LIBS zzpackage zzqapt Qt5::DBus TIMEOUT 120)

# The chain end to end: the real service, the sample server, the package
# script through the stub launcher, the task manager as a desktop user.
zz_add_qtest(TestTaskChain
    SOURCES ${_tasks_dir}/TestTaskChain.cpp ${_tasks_dir}/storeaptroot.cpp ${_tasks_dir}/storeaptroot.h
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.h
    LIBS zzpackage zzqapt zzdatabase Qt5::Sql Qt5::Network Qt5::DBus TIMEOUT 300
    SAMPLE_SERVER HEAVY)
foreach(_dep zuzuzozo-service zz-catalogue-builder zz-service-caller zz_db_lockholder)
    if(TARGET ${_dep})
        add_dependencies(TestTaskChain ${_dep})
    endif()
endforeach()

# A package installed for two architectures, removed copy by copy (and
# both at once) over the same chain.
zz_add_qtest(TestCopyRemovalChain
    SOURCES ${_tasks_dir}/TestCopyRemovalChain.cpp
    LIBS zzinstallchain zzpackage Qt5::DBus TIMEOUT 300 SAMPLE_SERVER HEAVY)

# Removals that apt ends part way (a maintainer script fails), over the
# same chain: each task ends as dpkg holds its own package.
zz_add_qtest(TestPartialRemovalChain
    SOURCES ${_tasks_dir}/TestPartialRemovalChain.cpp
    LIBS zzinstallchain zzpackage Qt5::DBus TIMEOUT 300 SAMPLE_SERVER HEAVY)

# The registry's subscription to the real service on a private system bus,
# started after the registry and restarted.
zz_add_qtest(TestServiceAnnouncements
    SOURCES ${_tasks_dir}/TestServiceAnnouncements.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.h
    LIBS zzpackage zzdatabase Qt5::Sql Qt5::DBus TIMEOUT 180 SAMPLE_SERVER HEAVY)
target_include_directories(TestServiceAnnouncements PRIVATE ${CMAKE_SOURCE_DIR}/tests/service)
add_dependencies(TestServiceAnnouncements zuzuzozo-service zz-service-caller zz-catalogue-builder)

# The engine module as the client loads it: libapt only once it is loaded,
# a module that is missing or is no engine a clear failure of the task.
zz_add_qtest(TestPackageEngineLoader
    SOURCES ${_tasks_dir}/TestPackageEngineLoader.cpp
    LIBS zzpackage Qt5::DBus TIMEOUT 60)

# The rule of the packages the store never removes, in the client and in
# the root package script, over one table of status stanzas.
zz_add_qtest(TestProtectedPackages
    SOURCES ${_tasks_dir}/TestProtectedPackages.cpp
    LIBS zzpackage TIMEOUT 120)

zz_add_qtest(TestFailureReason
    SOURCES ${_tasks_dir}/TestFailureReason.cpp
    LIBS zzpackage TIMEOUT 60)

# What a removal plan makes of a name the dpkg status does not hold
# installed, over the linked engine, beside the package script's check.
zz_add_qtest(TestRemovalPlan
    SOURCES ${_tasks_dir}/TestRemovalPlan.cpp
    LIBS zzpackage zzqapt Qt5::Network Qt5::DBus TIMEOUT 180)
