#include "client/base/fontwarmup.h"

#include <fontconfig/fontconfig.h>

// Fontconfig keeps one current configuration per process and builds it at
// most once; whichever thread asks first pays for it, the other finds it.
FontWarmUp::FontWarmUp() : WarmUpThread([] { FcInit(); }) {}
