#pragma once

#include "client/base/warmupthread.h"

// Loads the font configuration on a thread of its own while the program
// connects to the display and builds its first window. The first text the
// window lays out would otherwise parse the configuration and read the font
// caches on the GUI thread, the longest single wait before the window maps.
class FontWarmUp : public WarmUpThread
{
public:
    FontWarmUp();
};
