#pragma once
// Ends the process with a message when `work` has not returned in time: a
// hang (a deadlock, an end that never returns) must fail the suite, not wait
// for CTest's time-out.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <unistd.h>

template<typename Work>
void runWithWatchdog(Work work, int limitMs, const char *what)
{
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> locked(lock);
        if (!returned.wait_for(locked, std::chrono::milliseconds(limitMs), [&] { return done; })) {
            std::fprintf(stderr, "FAIL: %s did not return within %d ms\n", what, limitMs);
            std::fflush(stderr);
            ::_exit(3);
        }
    });
    work();
    {
        std::lock_guard<std::mutex> locked(lock);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
}

// How much later than its bound a wait at the end may return on a loaded
// two-core machine with cold caches.
constexpr int kBoundMarginMs = 15000;

// Runs the end of something whose wait is bounded by `boundMs`: it must
// return within the bound and the margin.
template<typename Work>
void runWithinBound(Work work, int boundMs, const char *what)
{
    runWithWatchdog(work, boundMs + kBoundMarginMs, what);
}
