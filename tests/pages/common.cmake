# Parts the pages share: the failure words of a load.
set(_pages_common_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestCatalogueParts
    SOURCES ${_pages_common_dir}/TestCatalogueParts.cpp
    LIBS zzpages Qt5::Network TIMEOUT 60)

