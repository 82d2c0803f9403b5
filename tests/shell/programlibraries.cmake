# The libraries the client program maps at its start, before any code runs.
if(TARGET pril-zuzuzozo)
    zz_add_qtest(TestProgramLibraries SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestProgramLibraries.cpp
        TIMEOUT 60)
    target_compile_definitions(TestProgramLibraries PRIVATE
        ZZ_CLIENT_PROGRAM="$<TARGET_FILE:pril-zuzuzozo>")
    add_dependencies(TestProgramLibraries pril-zuzuzozo)
endif()
