# Parts the pages share: the failure words of a load, and the request a page
# holds for the list it shows.
set(_pages_common_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestCatalogueParts
    SOURCES ${_pages_common_dir}/TestCatalogueParts.cpp
    LIBS zzpages Qt5::Network TIMEOUT 60)

zz_add_qtest(TestListLoad
    SOURCES ${_pages_common_dir}/TestListLoad.cpp
    LIBS zzpages TIMEOUT 60)
