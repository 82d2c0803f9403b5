# Network monitor, reply time-out guard: against the sample store server.
zz_add_qtest(TestQReplyTimeout
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestQReplyTimeout.cpp
    LIBS zznet TIMEOUT 60 SAMPLE_SERVER)
zz_add_qtest(TestNetworkChecker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestNetworkChecker.cpp
    LIBS zzserver TIMEOUT 120 SAMPLE_SERVER)

# Interface changes inside a network namespace of its own (unshare -n).
add_executable(zz_netns_helper ${CMAKE_CURRENT_LIST_DIR}/netnshelper.cpp)
target_link_libraries(zz_netns_helper PRIVATE zzserver zztestsupport)
zz_add_qtest(TestNetlinkMonitor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestNetlinkMonitor.cpp
    LIBS zzserver TIMEOUT 120 SAMPLE_SERVER)
add_dependencies(TestNetlinkMonitor zz_netns_helper)

# The copy of a picture's body off the fetching thread.
zz_add_qtest(TestBodyCopy
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBodyCopy.cpp
    LIBS zznet)
