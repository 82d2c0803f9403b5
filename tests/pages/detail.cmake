# The app detail page: its rules and its two small cards.
set(_detail_dir ${CMAKE_CURRENT_LIST_DIR})
set(_detail_fixture ${_detail_dir}/detailfixture.cpp ${_detail_dir}/detailfixture.h)

zz_add_qtest(TestDetailRules
    SOURCES ${_detail_dir}/TestDetailRules.cpp
    LIBS zzpages TIMEOUT 60)

zz_add_qtest(TestDetailCards
    SOURCES ${_detail_dir}/TestDetailCards.cpp ${_detail_fixture}
    LIBS zzpages TIMEOUT 120)
