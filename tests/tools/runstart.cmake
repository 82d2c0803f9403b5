# How the README's commands start: as another user, with a failing part, and
# whom the run's own display admits.
if(TARGET pril-zuzuzozo)
    add_test(NAME TestRunStart
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_start_test.py ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR})
    # The run's store package in the build tree is shared with the other run.
    set_tests_properties(TestRunStart PROPERTIES FIXTURES_REQUIRED SampleData LABELS heavy
        PROCESSORS 2 RESOURCE_LOCK run-command)
    zz_test_environment(TestRunStart DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/test-homes/no-session-bus)
    zz_test_timeout(TestRunStart 900)
endif()

# How the run stops what it started: a process deaf to the terminate signal
# does not hold the stop.
add_test(NAME TestRunStopping
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_stopping_test.py ${CMAKE_SOURCE_DIR})
