#include "client/base/heapwarmup.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::uintptr_t pageSize = 4096;
// Below the allocator's mmap threshold, so that it comes from the heap.
constexpr std::size_t probeBytes = 64 * 1024;

char *heapEnd()
{
    return static_cast<char *>(sbrk(0));
}

// Allocates until the heap grows (by the reserve, since the top pad is set),
// then frees it all again: the freed blocks join the heap's free top.
void growHeap()
{
    char *const before = heapEnd();
    void *volatile probes[8] = {};
    for (void *volatile &probe : probes) {
        probe = malloc(probeBytes);
        if (heapEnd() != before)
            break;
    }
    for (void *probe : probes)
        free(probe);
}

// Maps the pages without writing to them: the allocator may hand them out
// meanwhile, and their contents stay as they are.
void mapPages(char *from, char *to)
{
    const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(to);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
}

// Grows the heap on the calling thread, before any other allocates, and
// returns the mapping of its new pages, for the warm-up's thread.
std::function<void()> reserveHeap()
{
    char *const from = heapEnd();
    mallopt(M_TOP_PAD, int(HeapWarmUp::reserveBytes));
    growHeap();
    char *const to = heapEnd();
    // Older kernels refuse the advice: the pages are then mapped on first use.
    return [from, to] { mapPages(from, to); };
}

} // namespace

HeapWarmUp::HeapWarmUp() : WarmUpThread(reserveHeap()) {}
