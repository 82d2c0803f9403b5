#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestEnv {

// The source and build trees (from the environment CTest sets, else the
// paths this build was configured with).
QString sourceDir();
QString binaryDir();
// A program built in this tree, found by name below the build directory.
QString builtProgram(const QString &name);
// Debian's python3 (/usr/bin/python3): test tools never depend on the
// caller's PATH, where a slow wrapper or another Python may come first.
QString python();

// A temporary system root and application directory for one test.
// Construction points ZUZUZOZO_ROOT and ZUZUZOZO_APP_DIR at it (and restores
// the previous values on destruction), so every system path the programs
// resolve lands inside it. The usual directories exist: var/lock,
// var/lib/dpkg/{info,updates}, var/lib/apt/lists, var/cache/apt/archives,
// etc/apt/{preferences.d,sources.list.d}, and app/ for the application dir.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString appDir() const { return m_dir.path() + QStringLiteral("/app"); }
    // root() + absolutePath
    QString path(const QString &absolutePath) const;
    // Writes a file below the root (parents created); returns success.
    bool writeFile(const QString &absolutePath, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRoot, m_oldAppDir;
    bool m_hadRoot = false, m_hadAppDir = false;
};

// Starts a second real process and waits until it prints `readyLine` on its
// standard output (or the timeout ends; a bound that only catches a hang).
// Returns the started process (owned by the caller) or nullptr.
QProcess *startChild(const QString &program, const QStringList &args,
                     const QByteArray &readyLine, int timeoutMs = 60000);

// Runs a command to its end; returns its exit code (-1 if it did not run) and
// optionally its output.
int run(const QString &program, const QStringList &args, QByteArray *stdOut = nullptr,
        int timeoutMs = 60000);

// Whether the process is gone or a zombie nobody reaped yet: either way it
// holds no file and no lock any more.
bool hasEnded(qint64 pid);

// QTest::qExec, with the program's threads ended (ThreadEnds::endAll) after
// the last test function and before the test log closes: the application
// object outlives the log, and a thread logging then would use a log that
// is being destroyed.
int execTest(QObject *testObject, int argc, char **argv);

} // namespace TestEnv
