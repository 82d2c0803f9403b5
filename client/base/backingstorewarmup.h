#pragma once

#include "client/base/warmupthread.h"

class QWidget;

// Maps the pages of a shown window's backing store on a thread of their own
// before its first paint. The store is memory shared with the X server, new
// at the first paint; on a busy or virtual machine the first touch of each of
// its pages (about 650 for the main window) cost that paint more than its
// drawing. The store is sized once the window is shown, and its pages are
// mapped while the window manager maps the window; their contents stay as
// they are, so a paint that comes first only finds some pages mapped.
class BackingStoreWarmUp : public WarmUpThread
{
public:
    explicit BackingStoreWarmUp(QWidget *window);
};
