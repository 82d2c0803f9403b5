# The driver page and card, and the my-apps page and rows.
set(_myapps_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestDriverForm
    SOURCES ${_myapps_dir}/TestDriverForm.cpp ${_myapps_dir}/dialogresponder.h
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 180)

zz_add_qtest(TestSwDriverW
    SOURCES ${_myapps_dir}/TestSwDriverW.cpp
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300 SAMPLE_SERVER)

zz_widget_shots(TestDriverForm FUNCTIONS screenshot)
zz_widget_shots(TestSwDriverW FUNCTIONS screenshot SAMPLE_SERVER)

zz_add_qtest(TestSwMyAppW
    SOURCES ${_myapps_dir}/TestSwMyAppW.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzqapt zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300)
add_dependencies(TestSwMyAppW zuzuzozo-dbinit)
zz_widget_shots(TestSwMyAppW FUNCTIONS screenshot)

zz_add_qtest(TestSwMyAppRows
    SOURCES ${_myapps_dir}/TestSwMyAppRows.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzqapt zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 180)

# Runs as root and acts as a desktop user over the real install chain.
zz_add_qtest(TestMyAppsChain
    SOURCES ${_myapps_dir}/TestMyAppsChain.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzinstallchain zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 600 SAMPLE_SERVER HEAVY)

# 全选 and 一键卸载 of five installed apps, carried out over the real chain.
zz_add_qtest(TestMyAppsBatchChain
    SOURCES ${_myapps_dir}/TestMyAppsBatchChain.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzinstallchain zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300 SAMPLE_SERVER HEAVY)

# Every reader a page, card or row starts, while another process holds the
# database lock.
zz_add_qtest(TestLockHeldElsewhere
    SOURCES ${_myapps_dir}/TestLockHeldElsewhere.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 300)
add_dependencies(TestLockHeldElsewhere zuzuzozo-dbinit zz_db_lockholder)

# The removal question names what would go: a row over the real engine on a
# temporary dpkg status.
zz_add_qtest(TestRemovalQuestion
    SOURCES ${_myapps_dir}/TestRemovalQuestion.cpp ${_myapps_dir}/myappsfixture.h
    LIBS zzpages zzqapt zzwidgetshots zzdatabase Qt5::Sql TIMEOUT 180)
add_dependencies(TestRemovalQuestion zuzuzozo-dbinit zz_db_lockholder)
zz_widget_shots(TestRemovalQuestion FUNCTIONS screenshot)
