#pragma once

// A runtime directory of the bench's own when the caller has none (sudo
// clears it): without one Qt makes /tmp/runtime-<user>, which outlives the
// bench. Made before the application object, it lasts until main ends.

#include <QFile>
#include <QTemporaryDir>

namespace Bench {

class RuntimeDir
{
public:
    RuntimeDir()
    {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && m_dir.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path())); // private (0700) as made
    }

private:
    QTemporaryDir m_dir;
};

} // namespace Bench
