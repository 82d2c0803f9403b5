# The store package as scripts/build-deb.sh builds it (in both versions of
# the fixture updater_debs, tests/updater): contents, install, the installed
# service at work, upgrade, removal, purge, lintian.
if(TARGET zzupdater AND TARGET zuzuzozo-service)
    zz_add_qtest(TestStorePackage SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStorePackage.cpp
        ${CMAKE_SOURCE_DIR}/tests/updater/debfixture.cpp ${CMAKE_SOURCE_DIR}/tests/updater/debfixture.h
        LIBS Qt5::DBus FIXTURES updater_debs TIMEOUT 600 SAMPLE_SERVER HEAVY)
endif()

# The store package is never left cut under its own name when build-deb.sh
# is stopped or fails while writing it.
if(TARGET zuzuzozo-service AND TARGET pril-zuzuzozo-updater)
    add_test(NAME TestBuildDebStop
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/build_deb_stop_test.py ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR})
endif()
