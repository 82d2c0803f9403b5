# The tests' private X server admits only the process that started it.
zz_add_qtest(TestXDisplay
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestXDisplay.cpp
    TIMEOUT 120 HEAVY)
