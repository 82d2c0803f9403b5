#pragma once

#include <thread>

// Loads the font configuration on a thread of its own while the program
// connects to the display and builds its first window. The first text the
// window lays out would otherwise parse the configuration and read the font
// caches on the GUI thread, the longest single wait before the window maps.
// The thread is joined when the object goes out of scope.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

private:
    std::thread m_thread;
};
