#pragma once

#include "client/base/warmupthread.h"

// Work Qt does on the GUI thread the first time a window needs it, started on
// a thread of its own once the application object exists:
// - the session bus connection, which the accessibility bridge makes and
//   waits for when the first widget reports a change;
// - the image format plugins, which Qt loads all of when a style sheet's
//   picture is first read, since it asks each whether it reads the format.
// Qt makes either at most once per process and guards it, so whichever
// thread comes second finds it made (the plugins are moved to the GUI
// thread).
class ToolkitWarmUp : public WarmUpThread
{
public:
    ToolkitWarmUp();
};
