# The shared fixtures' processes and the test object end with the test.
zz_add_qtest(TestFixtureLifetime
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFixtureLifetime.cpp
    LIBS Qt5::Widgets Qt5::DBus
    TIMEOUT 300 SAMPLE_SERVER HEAVY)
