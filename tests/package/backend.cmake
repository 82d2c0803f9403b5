# Package backend: the root package script, the command Backend, the service
# client and the broken-cache repair. Tests start the real scripts of dist/
# through tests/package/stub-launcher.sh in place of pkexec.
set(_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_env ZUZUZOZO_LAUNCHER=${_pkg_dir}/stub-launcher.sh)

zz_add_qtest(TestAptGetBash
    SOURCES ${_pkg_dir}/TestAptGetBash.cpp ${_pkg_dir}/storeaptroot.cpp ${_pkg_dir}/storeaptroot.h
    LIBS Qt5::Network ENV ${_pkg_env} TIMEOUT 240 SAMPLE_SERVER HEAVY)

zz_add_qtest(TestBackend
    SOURCES ${_pkg_dir}/TestBackend.cpp ${_pkg_dir}/storeaptroot.cpp ${_pkg_dir}/storeaptroot.h
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.h
    LIBS zzqapt Qt5::Network Qt5::DBus ENV ${_pkg_env} TIMEOUT 240 SAMPLE_SERVER HEAVY)
if(TARGET zuzuzozo-service)
    add_dependencies(TestBackend zuzuzozo-service)
endif()

zz_add_qtest(TestServiceBusClient
    SOURCES ${_pkg_dir}/TestServiceBusClient.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp
            ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.h
    LIBS zzpackage Qt5::DBus TIMEOUT 120)
if(TARGET zuzuzozo-service)
    add_dependencies(TestServiceBusClient zuzuzozo-service)
endif()

zz_add_qtest(TestBrokenFixer SOURCES ${_pkg_dir}/TestBrokenFixer.cpp
    LIBS zzpackage ENV ${_pkg_env} TIMEOUT 60)

zz_add_qtest(TestShortcutScripts SOURCES ${_pkg_dir}/TestShortcutScripts.cpp TIMEOUT 60)
