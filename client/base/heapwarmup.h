#pragma once

#include "client/base/warmupthread.h"

#include <cstddef>

// Grows the heap once by a few megabytes at start-up and maps its pages on a
// thread of its own. Building the first window touches about 400 new heap
// pages, each a page fault on the GUI thread; with the pages already mapped
// by the other core, the window maps sooner. Later growths of the heap keep
// the same reserve.
class HeapWarmUp : public WarmUpThread
{
public:
    static constexpr std::size_t reserveBytes = 3 << 20;

    HeapWarmUp();
};
