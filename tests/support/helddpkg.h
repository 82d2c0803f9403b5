#pragma once

#include <QString>

namespace TestEnv {

class TempRoot;

// A stand-in dpkg for the store's version query ("dpkg ... -s
// pelorandtundle") that holds its answer until the test releases it, so a
// test can watch what runs while dpkg is slow. Other dpkg calls go to
// /usr/bin/dpkg at once. Its directory goes first on the PATH of whatever
// should find it. A held query gives up by itself after a minute, so a
// failed test leaves nothing running.
class HeldDpkg
{
public:
    // `version`: the installed version the query answers with.
    HeldDpkg(const TempRoot &root, const QString &version);

    bool isValid() const { return m_valid; }
    QString binDir() const { return m_binDir; }
    // PATH with binDir() first.
    QByteArray searchPath() const;

    // Waits (up to a minute) until a query is held; its process id, or 0.
    qint64 waitForHeldQuery() const;
    static bool isRunning(qint64 pid);
    void release() const;
    // How many version queries have started.
    int queries() const;

private:
    QString m_binDir, m_pidFile, m_releaseFile, m_queriesFile;
    bool m_valid = false;
};

} // namespace TestEnv
