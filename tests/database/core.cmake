# Connections, lock file, schema and record types of the local store database.
add_executable(zz_db_lockholder ${CMAKE_CURRENT_LIST_DIR}/lockholder.cpp)
target_link_libraries(zz_db_lockholder PRIVATE Qt5::Core)

zz_add_qtest(TestConnection SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestConnection.cpp
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
add_dependencies(TestConnection zz_db_lockholder)

zz_add_qtest(TestSchema SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSchema.cpp
    LIBS zzdatabase Qt5::Sql TIMEOUT 60)
add_dependencies(TestSchema zuzuzozo-dbinit)

zz_add_qtest(TestRecords SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestRecords.cpp
    LIBS zzdatabase TIMEOUT 60)
