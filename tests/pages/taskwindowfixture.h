#pragma once

// What the task window's tests share: the real task manager downloading from
// the sample repository into a temporary home (the package script is not
// started, so every finished download ends in a failed install), a stand-in
// for a running package-list update, and a responder for modal dialogs.
#include "client/common/systempaths.h"
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "tests/package/linkedengine.h"
#include "client/package/taskmanager.h"
#include "client/base/shellresources.h"
#include "tests/package/downloadfixture.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace TaskWindowTest {

inline int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// The repository's file of a package, for the server's fault knobs.
inline QString debPath(const QString &pkg)
{
    static const QMap<QString, QString> versions{
        {"zz-chessmate", "3.4-1"}, {"zz-gomoku", "4.5-1"},    {"zz-sudoku", "3.8-1"},
        {"zz-calendar", "4.7-1"},  {"zz-pdfview", "1.4-1"},   {"zz-mindmap", "3.6-1"},
        {"zz-chatline", "3.0-1"},  {"zz-notekeeper", "2.5-1"}, {"zz-gitview", "2.1-1"},
        {"zz-hexedit", "1.4-1"},   {"zz-archiver", "2.9-1"},  {"zz-backup", "4.1-1"},
        {"zz-fontmgr", "1.2-1"},   {"zz-screenshot", "1.8-1"}, {"zz-musicbox", "3.4-2"}};
    return DownloadFixture::repoPath(pkg + "_" + versions.value(pkg) + "_all.deb");
}

inline AppInfo app(const QString &pkg, const QString &name = QString(), int size = 0)
{
    AppInfo info;
    info.size = size;
    info.id = QStringLiteral("1");
    info.pkgName = pkg;
    info.name = name.isEmpty() ? pkg : name;
    return info;
}

struct Fixture
{
    DownloadFixture downloads;

    bool setUp(QString *problem)
    {
        initShellResources();
        if (!downloads.setUp(problem))
            return false;
        // Takes the commands and never answers (a launcher that ends would
        // fail them at once).
        qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(TestEnv::sourceDir()
                                                       + "/tests/widgets/silent-launcher.sh"));
        qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
        // Package-script commands nobody answers end soon, so the engine's
        // cache mutex is free again for the next download.
        QApt::Backend::setCommandTimeout(1500);
        useLinkedPackageEngine();
        // The process table that the package-list update check reads: the
        // real lock table, but only the processes a test puts there, so
        // that updates run by other programs on this machine are not seen.
        return QDir().mkpath(procDir())
               && QFile::link(QStringLiteral("/proc/locks"), procDir() + QStringLiteral("/locks"));
    }

    static QString procDir() { return SystemPaths::procDir(); }

    // Holds the download of `pkg` back for `ms`. A cancelled download still
    // occupies the engine until the server answers, so holds are short.
    bool holdBack(const QString &pkg, int ms = 8000)
    {
        return downloads.server.setFault(debPath(pkg), QStringLiteral("delay"), ms);
    }

    // Every task back out of the running states, and the engine idle again.
    static bool cancelAll()
    {
        QList<TaskInfo> running;
        TaskManager::instance()->getTaskList(&running, false);
        for (const TaskInfo &t : qAsConst(running))
            TaskManager::instance()->cancelTask(t.info.pkgName);
        QElapsedTimer waited;
        waited.start();
        while (QApt::AptWorker::instance()->downloadCount() > 0 && waited.elapsed() < 60000)
            QTest::qWait(50);
        return QApt::AptWorker::instance()->downloadCount() == 0;
    }

    static int stateOf(const QString &pkg)
    {
        int installed = 0, state = 0;
        TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
        return state;
    }
};

// A process that looks like "apt-get update" holding a file lock, which is
// what makes the store wait with installs.
class AptUpdateLookalike
{
public:
    bool start()
    {
        m_process.reset(TestEnv::startChild(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import fcntl, sys, time\n"
                            "f = open(sys.argv[1], 'w')\n"
                            "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                            "print('locked', flush=True)\n"
                            "time.sleep(300)\n"),
             m_dir.path() + QStringLiteral("/lists.lock"), QStringLiteral("apt-get update")},
            "locked"));
        // Seen by the store through the test's process table.
        return m_process != nullptr && QFile::link(realEntry(), listedEntry());
    }
    void stop()
    {
        if (!m_process)
            return;
        QFile::remove(listedEntry());
        m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
    }
    ~AptUpdateLookalike() { stop(); }

private:
    QString realEntry() const { return QStringLiteral("/proc/%1").arg(m_process->processId()); }
    QString listedEntry() const
    {
        return SystemPaths::procDir() + QStringLiteral("/%1").arg(m_process->processId());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
};

// Answers every modal dialog: records its texts, runs `onShown` while it is
// open (the dialog's own event loop runs meanwhile), then rejects it.
class DialogResponder : public QObject
{
public:
    DialogResponder()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QStringList texts; // all label texts of each dialog, joined by "|"
    // Runs while the dialog is open; the dialog closes when it returns true.
    std::function<bool()> onShown;

    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &t : texts)
            n += t.contains(text) ? 1 : 0;
        return n;
    }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_current)
            return finishCurrent();
        m_current = dialog;
        QStringList labels;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            labels << l->text();
        texts << labels.join(QLatin1Char('|'));
        finishCurrent();
    }
    void finishCurrent()
    {
        if (!m_current)
            return;
        if (onShown && !onShown())
            return;
        QDialog *d = m_current;
        m_current = nullptr;
        d->reject();
    }

    QTimer m_timer;
    QPointer<QDialog> m_current;
};

} // namespace TaskWindowTest
