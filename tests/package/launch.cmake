# What 打开 starts for an installed package: its desktop entries read in a
# temporary root, paths inside that root.
zz_add_qtest(TestLaunchCommand
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLaunchCommand.cpp
    LIBS zzpackage)
