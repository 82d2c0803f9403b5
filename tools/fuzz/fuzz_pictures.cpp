// Feeds arbitrary bytes to the picture gate and decoder as a store server
// would send them: the header reading, the gate, and decodes at the card
// size and without a target. Besides crashes and sanitizer reports, a decode
// that goes over the picture budget is a finding (it aborts): more than
// kMaxHeapBytes of heap above what the input itself holds, more than the
// decode's processor time and a little, or a picture larger than
// kMaxDecodedPixels.
#include "client/pictures/picturebudget.h"
#include "client/pictures/picturesniffer.h"

#include <QCoreApplication>
#include <QImage>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's AddressSanitizer has these, without their header.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
}
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const size_t kMaxHeapBytes = 32 * 1024 * 1024;
const qint64 kSlackMs = 1000;

std::atomic<size_t> g_peakBytes{0};

void onMalloc(const volatile void *, size_t)
{
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void *) {}

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void overBudget(const char *what, long long figure)
{
    std::fprintf(stderr, "ERROR: over the picture budget: %s %lld\n", what, figure);
    std::abort();
}

// One decode, held to the budget. Without a target, a picture small enough
// to decode at its own size comes out at the size its header declared: the
// budget was checked on that size.
void decodeWithinBudget(const QByteArray &bytes, const QSize &fit)
{
    const size_t before = __sanitizer_get_current_allocated_bytes();
    g_peakBytes = before;
    const qint64 startMs = threadCpuMs();
    {
        const QImage image = PictureBudget::decode(bytes, fit);
        if (qint64(image.width()) * image.height() > PictureBudget::kMaxDecodedPixels)
            overBudget("pixels", qint64(image.width()) * image.height());
        // The size the gate judged, from what the decoder reads.
        const QSize declared = PictureBudget::declaredSize(bytes);
        const bool ownSize = !fit.isValid() && qint64(declared.width()) * declared.height()
                <= PictureBudget::kMaxDecodedPixels;
        if (ownSize && !image.isNull() && image.size() != declared)
            overBudget("pixels beside those declared", qint64(image.width()) * image.height());
    }
    const qint64 cpuMs = threadCpuMs() - startMs;
    if (cpuMs > PictureBudget::kDecodeCpuMs + kSlackMs)
        overBudget("ms of processor time", cpuMs);
    if (g_peakBytes > before + kMaxHeapBytes)
        overBudget("bytes of heap", (long long)(g_peakBytes - before));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No picture fetched or read from a file is larger.
    if (size > 16 * 1024 * 1024)
        return 0;
    // No copy and no terminating zero: an over-read shows up under ASan.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    PictureSniffer::declaredSize(bytes, PictureSniffer::formatOf(bytes));
    PictureSniffer::jpegLayout(bytes);
    if (!PictureBudget::acceptable(bytes))
        return 0;
    decodeWithinBudget(bytes, QSize(248, 135));
    decodeWithinBudget(bytes, QSize());
    return 0;
}
