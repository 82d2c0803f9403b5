#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

// A helper process of a test (server, display, window manager) that ends
// when the test process ends, however it ends. A test that dies without its
// destructors (a crash, an abort, Xlib's exit on an error) would otherwise
// leave its servers running, and ctest waits for ever on the output pipe
// they inherited.
class ChildProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};
