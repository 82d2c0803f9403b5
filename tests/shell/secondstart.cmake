# A second start while the store is open elsewhere: the box it shows, and the
# real program under Xvfb with openbox, held open by another user (nobody).
set(_second_home ${CMAKE_BINARY_DIR}/test-homes/TestSecondStart)
file(MAKE_DIRECTORY ${_second_home})
zz_add_qtest(TestSecondStart SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSecondStart.cpp
    LIBS zzshell ENV HOME=${_second_home} TIMEOUT 180)
add_dependencies(TestSecondStart pril-zuzuzozo zzinstanceprobe)
