# The install chain as a desktop user runs it (service on a private bus,
# sample repository in a temporary root, package script through the stub
# launcher), shared by the suites that install packages for real.
set(_installchain_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(zzinstallchain STATIC
    ${_installchain_dir}/installchainfixture.cpp ${_installchain_dir}/installchainfixture.h
    ${_installchain_dir}/storeaptroot.cpp ${_installchain_dir}/storeaptroot.h
    ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.cpp ${CMAKE_SOURCE_DIR}/tests/service/servicefixture.h)
target_link_libraries(zzinstallchain PUBLIC zztestsupport Qt5::DBus Qt5::Test)
foreach(_dep zuzuzozo-service zz-catalogue-builder zz-service-caller)
    if(TARGET ${_dep})
        add_dependencies(zzinstallchain ${_dep})
    endif()
endforeach()
