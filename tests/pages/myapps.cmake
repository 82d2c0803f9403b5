# The driver page and card, and the my-apps page and rows.
set(_myapps_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestDriverForm
    SOURCES ${_myapps_dir}/TestDriverForm.cpp ${_myapps_dir}/dialogresponder.h
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 180)

zz_add_qtest(TestSwDriverW
    SOURCES ${_myapps_dir}/TestSwDriverW.cpp
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300 SAMPLE_SERVER)

# Screenshot functions on a private X display with openbox (this file is
# read before the widgets' one, so the entries are spelled out here).
function(zz_myapps_shots name)
    cmake_parse_arguments(S "SAMPLE_SERVER" "" "FUNCTIONS" ${ARGN})
    add_test(NAME ${name}Shots COMMAND ${name} ${S_FUNCTIONS})
    set_tests_properties(${name}Shots PROPERTIES
        ENVIRONMENT "${ZZ_TEST_ENV};ZZ_WIDGETS_X11=1" LABELS "heavy;screenshots" PROCESSORS 2)
    zz_test_timeout(${name}Shots 300)
    if(S_SAMPLE_SERVER)
        set_tests_properties(${name}Shots PROPERTIES FIXTURES_REQUIRED SampleData)
    endif()
endfunction()
zz_myapps_shots(TestDriverForm FUNCTIONS screenshot)
zz_myapps_shots(TestSwDriverW FUNCTIONS screenshot SAMPLE_SERVER)
