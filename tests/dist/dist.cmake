# The store package as scripts/build-deb.sh builds it (in both versions of
# the fixture updater_debs, tests/updater): contents, install, the installed
# service at work, upgrade, removal, purge, lintian.
if(TARGET zzupdater AND TARGET zuzuzozo-service)
    zz_add_qtest(TestStorePackage SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStorePackage.cpp
        ${CMAKE_SOURCE_DIR}/tests/updater/debfixture.cpp ${CMAKE_SOURCE_DIR}/tests/updater/debfixture.h
        LIBS Qt5::DBus FIXTURES updater_debs TIMEOUT 600 SAMPLE_SERVER HEAVY)
endif()
