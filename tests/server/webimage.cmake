# Web image fetcher against the sample store server (python3).
zz_add_qtest(TestWebImage
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestWebImage.cpp
    LIBS zznet Qt5::Gui TIMEOUT 120 SAMPLE_SERVER)
