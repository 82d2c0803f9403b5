#pragma once

// How a bench stops when it cannot go on: fail() prints why and unwinds to
// run(), so that the bench's temporary roots, servers, buses and displays
// end through their destructors instead of outliving it (std::exit would
// skip them).

#include <QString>

#include <cstdio>

namespace Bench {

struct Failure
{
};

[[noreturn]] inline void fail(const QString &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", qPrintable(why));
    throw Failure();
}

// Stops the bench unless `holds`: a figure of work that did not happen, or
// did something else, is no figure.
inline void require(bool holds, const QString &why)
{
    if (!holds)
        fail(why);
}

// The bench's body, with everything it owns inside: 1 when it failed.
template<typename F>
int run(F &&body)
{
    try {
        return body();
    } catch (const Failure &) {
        return 1;
    }
}

} // namespace Bench
