# The catalogue pages: offscreen logic suites against the sample store server;
# each suite's "screenshot" function runs again on a private X display with
# openbox ("<Suite>Shots") and saves under ${CMAKE_BINARY_DIR}/screenshots/widgets.
set(_catalogue_dir ${CMAKE_CURRENT_LIST_DIR})

function(zz_catalogue_shots name)
    cmake_parse_arguments(S "SAMPLE_SERVER" "" "" ${ARGN})
    add_test(NAME ${name}Shots COMMAND ${name} screenshot)
    set_tests_properties(${name}Shots PROPERTIES
        ENVIRONMENT "${ZZ_TEST_ENV};ZZ_WIDGETS_X11=1" LABELS "heavy;screenshots" PROCESSORS 2)
    zz_test_timeout(${name}Shots 300)
    if(S_SAMPLE_SERVER)
        set_tests_properties(${name}Shots PROPERTIES FIXTURES_REQUIRED SampleData)
    endif()
endfunction()

zz_add_qtest(TestSwOfflineW
    SOURCES ${_catalogue_dir}/TestSwOfflineW.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 120)
zz_catalogue_shots(TestSwOfflineW)

zz_add_qtest(TestSwHotAppW
    SOURCES ${_catalogue_dir}/TestSwHotAppW.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)
zz_catalogue_shots(TestSwHotAppW SAMPLE_SERVER)
