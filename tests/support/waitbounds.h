#pragma once
// Included first into every test (see zz_add_qtest): QTRY_VERIFY, QTRY_COMPARE
// and their _WITH_TIMEOUT forms wait at least a minute. They return as soon as
// the condition holds, so the bound only decides how long a test waits before
// it calls something hung; on a loaded two-core machine with cold caches a
// few seconds are not enough for a process start or a bus round trip.
// Waits for a window to be exposed or active pass kMinimumMs for the same
// reason (Qt's default there is five seconds).
// A test that must show a time limit of the code under test shortens that
// limit through its test variables instead of racing this clock.
#include <QtTest/qtestcase.h>

namespace ZzWaitBounds {
constexpr int kMinimumMs = 60000;
constexpr int atLeastAMinute(int ms) { return ms < kMinimumMs ? kMinimumMs : ms; }
} // namespace ZzWaitBounds

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = ZzWaitBounds::atLeastAMinute(timeout); \
    const int qt_test_step = 50; \
    { QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step); }
