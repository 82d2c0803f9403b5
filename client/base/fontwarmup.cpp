#include "client/base/fontwarmup.h"

#include <fontconfig/fontconfig.h>

// Fontconfig builds the process's configuration on first use, from any
// thread; a thread that asks while another is still building builds one of
// its own. Hence the GUI thread waits for this one (finish()) before it first
// asks for a font.
FontWarmUp::FontWarmUp() : WarmUpThread([] { FcInit(); }) {}
