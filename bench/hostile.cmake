# The REST client and the picture fetcher under a hostile server: peak RSS
# and the longest GUI-thread stall under a picture bomb and huge replies;
# the real client's peak with every picture at the budget.
if(TARGET zztestsupport)
    add_executable(bench_hostile ${CMAKE_CURRENT_LIST_DIR}/bench_hostile.cpp)
    target_link_libraries(bench_hostile PRIVATE zzserver zznet zztestsupport Qt5::Gui)
    if(TARGET pril-zuzuzozo)
        add_dependencies(bench_hostile pril-zuzuzozo)
    endif()
endif()
