#include "client/base/backingstorewarmup.h"
#include "client/common/threadpriority.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::uintptr_t pageSize = 4096;

// The store's image, sized to the window: Qt's first paint then finds it at
// the size it needs and keeps it.
const QImage *sizedStoreImage(QWidget *window)
{
    QBackingStore *store = window && window->isVisible() ? window->backingStore() : nullptr;
    if (!store)
        return nullptr;
    if (store->size() != window->size())
        store->resize(window->size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage *>(device);
}

// Maps the pages without writing to them: the window may paint meanwhile, and
// what it paints stays. A store Qt has replaced in between is no longer
// mapped there, and the advice then fails harmlessly.
std::function<void()> mapStorePages(QWidget *window)
{
    const QImage *image = sizedStoreImage(window);
    if (!image || image->isNull())
        return [] {};
    const auto start = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(image->constBits()) + std::uintptr_t(image->sizeInBytes());
    return [start, end] {
        // Below the window manager and the X server, which map the window
        // meanwhile, on a machine with few cores.
        ThreadPriority::lowerThisThread();
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
    };
}

} // namespace

BackingStoreWarmUp::BackingStoreWarmUp(QWidget *window) : WarmUpThread(mapStorePages(window)) {}
