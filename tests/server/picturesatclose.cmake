# The pictures' end at the window's close, against the sample store server.
zz_add_qtest(TestPicturesAtClose
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPicturesAtClose.cpp
    LIBS zznet Qt5::Gui TIMEOUT 120 SAMPLE_SERVER)
