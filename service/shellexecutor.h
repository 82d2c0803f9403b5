#pragma once

#include <QString>

#include <sys/types.h>

// Carries out a command line received through execShell for the caller with
// uid `callerUid`: only the forms ShellCommand recognises, with every path
// tied to the caller (its own download directory, found from its uid, never
// from the command text) and the shortcut scripts of the service's own
// application directory, named by exactly that path, run with the caller's
// identity. Answers "yes" when
// the work was done, "no" otherwise (including every refused command, which
// starts nothing).
class ShellExecutor
{
public:
    static QString run(const QString &command, uid_t callerUid);

    // How long a shortcut script may run before it is killed:
    // ZUZUZOZO_EXEC_TIMEOUT_MS when set (tests), else 30000 ms.
    static int timeoutMs();
};
