#pragma once

// Sections of bench_pages register themselves here, so each page's
// measurements live in a file of their own.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace Bench {

// A step that failed or timed out stops the bench with a non-zero exit
// code: no figure is printed for what was not measured.
[[noreturn]] inline void fail(const char *why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "bench_pages: %s\n", why);
    std::exit(1);
}

using Section = std::function<void()>;

inline std::map<std::string, Section> &sections()
{
    static std::map<std::string, Section> all;
    return all;
}

struct SectionRegistration {
    SectionRegistration(const char *name, Section run) { sections()[name] = std::move(run); }
};

} // namespace Bench

#define ZZ_BENCH_SECTION_CAT2(a, b) a##b
#define ZZ_BENCH_SECTION_CAT(a, b) ZZ_BENCH_SECTION_CAT2(a, b)
#define ZZ_BENCH_SECTION(name, fn) \
    static const Bench::SectionRegistration ZZ_BENCH_SECTION_CAT(zzBenchSection, __LINE__)(name, fn)
