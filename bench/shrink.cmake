# Screenshots shrunk to the card and detail fits: the store's decode beside
# QImageReader and Qt's smooth scaling, PSNR and thread CPU time.
add_executable(bench_shrink ${CMAKE_CURRENT_LIST_DIR}/bench_shrink.cpp)
target_link_libraries(bench_shrink PRIVATE zzpictures Qt5::Gui)
