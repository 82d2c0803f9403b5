# The lock holder takes the database lock through the library's own code.
target_link_libraries(zz_db_lockholder PRIVATE zzdatabase)
