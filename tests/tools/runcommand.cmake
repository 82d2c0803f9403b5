# The README's run command (scripts/run.sh) driven as a user starts it: an
# install and a removal through the client's package chain, the self-update,
# the about dialog, the end of the run; this machine's package state checked
# before and after. zz-run-driver plays the client's package side.
if(TARGET zzpackage AND TARGET pril-zuzuzozo)
    add_executable(zz-run-driver ${CMAKE_CURRENT_LIST_DIR}/rundriver.cpp)
    target_link_libraries(zz-run-driver PRIVATE zzpackage)
    add_test(NAME TestRunCommand
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_command_test.py ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR} $<TARGET_FILE:zz-run-driver> ${CMAKE_BINARY_DIR}/screenshots)
    # No session bus for the checks' own tools either (the run makes its own).
    set_tests_properties(TestRunCommand PROPERTIES FIXTURES_REQUIRED SampleData LABELS heavy
        PROCESSORS 2 RESOURCE_LOCK run-command)
    zz_test_environment(TestRunCommand DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/test-homes/no-session-bus)
    zz_test_timeout(TestRunCommand 900)
endif()
