# The picture budget (tests/pictures): the gate, the decoders and the
# area averaging.
# Ends its application while a slow picture decodes.
add_executable(zz_picture_exit_probe ${CMAKE_CURRENT_LIST_DIR}/pictureexitprobe.cpp)
target_link_libraries(zz_picture_exit_probe PRIVATE zzpictures zztestsupport Qt5::Gui)
zz_add_qtest(TestPictureBudget
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPictureBudget.cpp
    LIBS zzpictures Qt5::Gui TIMEOUT 120)
# The fuzz target's replay driver (tools/fuzz) runs on the crafted pictures.
target_compile_definitions(TestPictureBudget PRIVATE
    ZZ_PICTURE_EXIT_PROBE="$<TARGET_FILE:zz_picture_exit_probe>"
    ZZ_FUZZ_PICTURES_REPLAY="$<TARGET_FILE:zz_fuzz_pictures_replay>")
add_dependencies(TestPictureBudget zz_picture_exit_probe zz_fuzz_pictures_replay)
