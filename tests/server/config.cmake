# Server and user configuration, system information, the HTTP request builder.
zz_add_qtest(TestServerConfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestServerConfig.cpp LIBS zzserver TIMEOUT 60)
zz_add_qtest(TestUserConfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestUserConfig.cpp LIBS zzserver TIMEOUT 60)

# Prints system-information values step by step in a process of its own.
add_executable(zz_sysinfo_probe ${CMAKE_CURRENT_LIST_DIR}/sysinfoprobe.cpp)
target_link_libraries(zz_sysinfo_probe PRIVATE zzserver)
zz_add_qtest(TestSysInfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSysInfo.cpp LIBS zzserver TIMEOUT 120)
add_dependencies(TestSysInfo zz_sysinfo_probe)
target_compile_definitions(TestSysInfo PRIVATE ZZ_CHILDWATCH="$<TARGET_FILE:zz_childwatch>")
add_dependencies(TestSysInfo zz_childwatch)

zz_add_qtest(TestHttpClient SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestHttpClient.cpp LIBS zzserver TIMEOUT 120
    SAMPLE_SERVER)
