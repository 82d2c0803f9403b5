# The privileged launcher refused or ended without the package script: every
# task it was to serve fails, and the end returns while a launcher waits.
zz_add_qtest(TestLauncherEnd
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLauncherEnd.cpp
    LIBS zzinstallchain zzpackage zzpages TIMEOUT 300 SAMPLE_SERVER HEAVY)
