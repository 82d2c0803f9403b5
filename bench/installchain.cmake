# The install chain from the task manager's request to the installed state,
# phase by phase, beside apt-get install of the same package in the same
# kind of root.
if(TARGET zzinstallchain AND TARGET zzpackage)
    add_executable(bench_installchain ${CMAKE_CURRENT_LIST_DIR}/bench_installchain.cpp)
    target_link_libraries(bench_installchain PRIVATE zzinstallchain zzpackage zzqapt zzdatabase
        Qt5::Sql Qt5::Network Qt5::DBus)
    if(TARGET zz-sample-data)
        add_dependencies(bench_installchain zz-sample-data)
    endif()
endif()
