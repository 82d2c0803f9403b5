# The system service: tokens, the bus interface, privileged file work,
# package records and the schema.
zz_add_qtest(TestJwtToken SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestJwtToken.cpp
    LIBS zzservice TIMEOUT 60)
zz_add_qtest(TestShellCommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestShellCommand.cpp
    LIBS zzservice TIMEOUT 60)

# A small bus client that tests run as another user.
add_executable(zz-service-caller ${CMAKE_CURRENT_LIST_DIR}/servicecaller.cpp)
target_link_libraries(zz-service-caller PRIVATE Qt5::Core Qt5::DBus)

zz_add_qtest(TestZuzUzozoDBus
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestZuzUzozoDBus.cpp
            ${CMAKE_CURRENT_LIST_DIR}/servicefixture.cpp ${CMAKE_CURRENT_LIST_DIR}/servicefixture.h
    LIBS Qt5::DBus Qt5::Sql TIMEOUT 120 HEAVY)
target_include_directories(TestZuzUzozoDBus PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(TestZuzUzozoDBus zuzuzozo-service zz-service-caller)
zz_add_qtest(TestPackageRecords SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPackageRecords.cpp
    LIBS zzservice TIMEOUT 60)
zz_add_qtest(TestServiceDatabase SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestServiceDatabase.cpp
    LIBS zzservice TIMEOUT 60)
