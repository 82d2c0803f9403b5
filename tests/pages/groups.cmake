# The group page and its check-box card: offscreen logic suites (the page
# against the sample store server); screenshots run again on a private X
# display with openbox ("<Suite>Shots").
set(_groups_dir ${CMAKE_CURRENT_LIST_DIR})

zz_add_qtest(TestSerialAppWithCheckBoxForm
    SOURCES ${_groups_dir}/TestSerialAppWithCheckBoxForm.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 120)
zz_widget_shots(TestSerialAppWithCheckBoxForm FUNCTIONS screenshot)

zz_add_qtest(TestSwAppTypeAllW
    SOURCES ${_groups_dir}/TestSwAppTypeAllW.cpp
    LIBS zzpages zzwidgetshots TIMEOUT 300 SAMPLE_SERVER)
zz_widget_shots(TestSwAppTypeAllW FUNCTIONS screenshot SAMPLE_SERVER)

# "一键安装" on the whole install chain; runs as root and acts as a desktop
# user, like the task chain test.
zz_add_qtest(TestSwAppTypeAllWChain
    SOURCES ${_groups_dir}/TestSwAppTypeAllWChain.cpp
    LIBS zzpages zzwidgetshots zzinstallchain zzqapt TIMEOUT 600 SAMPLE_SERVER HEAVY)

# The group page in the main window under Xvfb with openbox, a fresh home
# per run; screenshots saved under ${CMAKE_BINARY_DIR}/screenshots/mainwindow.
set(_groups_home ${CMAKE_BINARY_DIR}/test-homes/TestGroupPageInWindow)
zz_add_qtest(TestGroupPageInWindow
    SOURCES ${_groups_dir}/TestGroupPageInWindow.cpp
    LIBS zzshell
    ENV HOME=${_groups_home} XDG_CONFIG_HOME=${_groups_home}/.config ZUZUZOZO_LAUNCHER=/bin/true
        GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=${ZZ_SCHEMA_DIR}
    TIMEOUT 300 SAMPLE_SERVER HEAVY LABELS screenshots)
