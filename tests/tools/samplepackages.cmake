# Every package of the sample repository, the store's own packages included
# when they are built (fixture updater_debs), installed, upgraded, removed and
# purged in a temporary root with dpkg --force-script-chrootless: their
# maintainer scripts run as root on this machine and must write nothing
# outside that root.
set(_store_debs "")
set(_fixtures SampleData)
if(TARGET zzupdater AND TARGET zuzuzozo-service)
    set(_store_debs ${CMAKE_BINARY_DIR}/updater-debs)
    list(APPEND _fixtures updater_debs)
endif()
add_test(NAME TestSamplePackageScripts
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sample_packages_test.py ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR} ${_store_debs})
set_tests_properties(TestSamplePackageScripts PROPERTIES FIXTURES_REQUIRED "${_fixtures}"
    LABELS heavy PROCESSORS 2 SKIP_RETURN_CODE 77)
zz_test_environment(TestSamplePackageScripts ${ZZ_TEST_ENV})
zz_test_timeout(TestSamplePackageScripts 600)
