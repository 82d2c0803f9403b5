# The picture generator: its output is the committed pictures, on any CPU.
zz_add_qtest(TestPictureGenerator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPictureGenerator.cpp
    LIBS Qt5::Gui
    ENV ZZ_PICTURE_GENERATOR=$<TARGET_FILE:zz-picture-generator>
    TIMEOUT 120)
add_dependencies(TestPictureGenerator zz-picture-generator)
