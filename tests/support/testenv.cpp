/*
 * Finds the source and build trees, gives a test a temporary system root, and runs helper
 * processes and the test object itself. TempRoot works through two environment variables of the
 * whole process, so instances that overlap must end in reverse order of construction for the old
 * values to come back. startChild returns while its process still runs, whereas run blocks until
 * the end and leaves only the exit code and output.
 */
#include "tests/support/testenv.h"

#include "tests/support/childprocess.h"

#include "client/common/threadends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace TestEnv {

QString sourceDir()
{
    const QByteArray v = qgetenv("ZZ_SOURCE_DIR");
    return v.isEmpty() ? QStringLiteral(ZZ_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(v);
}

QString binaryDir()
{
    const QByteArray v = qgetenv("ZZ_BINARY_DIR");
    return v.isEmpty() ? QStringLiteral(ZZ_BINARY_DIR_DEFAULT) : QString::fromLocal8Bit(v);
}

QString builtProgram(const QString &name)
{
    // The iterator matches `name` as a wildcard pattern and visits subdirectories in no set order,
    // so the first match wins. No match gives an empty string.
    QDirIterator it(binaryDir(), QStringList{name}, QDir::Files | QDir::Executable,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

QString python()
{
    static const QString debian = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(debian) ? debian : QStringLiteral("python3");
}

TempRoot::TempRoot()
{
    // Whether each variable was set is kept apart from its value: qgetenv returns an empty array
    // both for an unset and for an empty variable, and the destructor must restore the right one
    // of the two.
    m_hadRoot = qEnvironmentVariableIsSet("ZUZUZOZO_ROOT");
    m_oldRoot = qgetenv("ZUZUZOZO_ROOT");
    m_hadAppDir = qEnvironmentVariableIsSet("ZUZUZOZO_APP_DIR");
    m_oldAppDir = qgetenv("ZUZUZOZO_APP_DIR");
    if (!m_dir.isValid())
        return;
    // Readable by other users, so tests that drop privileges can reach it.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther);
    const QStringList dirs = {
        "/var/lock", "/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers",
        "/var/lib/apt/lists/partial", "/var/cache/apt/archives/partial",
        "/etc/apt/preferences.d", "/etc/apt/sources.list.d", "/var/log", "/app"};
    QDir root(m_dir.path());
    for (const QString &d : dirs)
        root.mkpath(m_dir.path() + d);
    writeFile("/var/lib/dpkg/status", QByteArray());
    writeFile("/var/lib/dpkg/available", QByteArray());
    qputenv("ZUZUZOZO_ROOT", m_dir.path().toLocal8Bit());
    qputenv("ZUZUZOZO_APP_DIR", appDir().toLocal8Bit());
}

TempRoot::~TempRoot()
{
    if (m_hadRoot)
        qputenv("ZUZUZOZO_ROOT", m_oldRoot);
    else
        qunsetenv("ZUZUZOZO_ROOT");
    if (m_hadAppDir)
        qputenv("ZUZUZOZO_APP_DIR", m_oldAppDir);
    else
        qunsetenv("ZUZUZOZO_APP_DIR");
}

QString TempRoot::path(const QString &absolutePath) const
{
    return m_dir.path() + absolutePath;
}

bool TempRoot::writeFile(const QString &absolutePath, const QByteArray &content) const
{
    const QString target = path(absolutePath);
    // The result of mkpath needs no check, since a missing directory makes the open below fail.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

QProcess *startChild(const QString &program, const QStringList &args,
                     const QByteArray &readyLine, int timeoutMs)
{
    auto *p = new ChildProcess;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    if (!p->waitForStarted(timeoutMs)) {
        delete p;
        return nullptr;
    }
    QByteArray seen;
    QElapsedTimer t;
    t.start();
    // The text can arrive in pieces, such as "u" and then "p" for "up", so the search runs over
    // all output collected so far.
    while (!seen.contains(readyLine)) {
        // Each wait gets only the rest of the limit: after 45000 of 60000 ms, 15000 are left.
        // waitForReadyRead also fails when the child exits, so an early death does not use up the
        // limit.
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !p->waitForReadyRead(left)) {
            p->kill();
            p->waitForFinished();
            delete p;
            return nullptr;
        }
        // This takes the output out of the process, so the caller later reads only what follows.
        seen += p->readAllStandardOutput();
    }
    return p;
}

int run(const QString &program, const QStringList &args, QByteArray *stdOut, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (stdOut)
        *stdOut = p.readAllStandardOutput();
    // exitCode() means something only after a normal exit, so a crash gives -1, as a failed start
    // or a timeout does.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself contain ')', so the last one counts.
    // In "42 (a) b) Z 1" it is at index 8, and the state letter Z at 10.
    const int end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) == "Z" || line.mid(end + 2, 1) == "X";
}

int execTest(QObject *testObject, int argc, char **argv)
{
    // qInit, qRun and qCleanup are the steps of qExec, called one by one to leave a point where
    // the tests are over but the log is still open.
    QTest::qInit(testObject, argc, argv);
    const int failures = QTest::qRun();
    ThreadEnds::endAll();
    QTest::qCleanup();
    return failures;
}

} // namespace TestEnv
