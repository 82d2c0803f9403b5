// The broken-cache repair through the privilege launcher, and the detection
// of a running package-list refresh.
#include "client/common/systempaths.h"
#include "client/package/brokenfixer.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {
// A file that cannot be opened reads as empty. Exact comparisons then fail, while the check that
// "ended" is absent passes, as it should when the script wrote nothing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Repairs really run: a test writes its own aptfix.sh into the temporary root, startFixup() runs
// it, and two logs in the work directory show what happened. The detection tests vary what stands
// at /proc under the root, first made-up files, then a link to the real one. Root, logs and the
// BrokenFixer instance are shared by the tests, which Qt Test runs in declaration order.
class TestBrokenFixer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void repairRunsOncePerCall();
    void runningWhileRepairing();
    void slowRepairIsCutOff();
    void aptUpdateDetection_data();
    void aptUpdateDetection();
    void realLockHolderIsSeen();

private:
    void writeRepairScript(const QByteArray &body);
    TestEnv::TempRoot root;
    QTemporaryDir work;
};

void TestBrokenFixer::initTestCase()
{
    QVERIFY(root.isValid());
    // Child processes inherit these variables, so they must be set before the first startFixup().
    qputenv("STUB_LAUNCHER_LOG", (work.path() + "/launcher.log").toLocal8Bit());
    qputenv("FIX_LOG", (work.path() + "/fix.log").toLocal8Bit());
}

// A check that fails returns early; the shortened limit must not outlive it.
void TestBrokenFixer::cleanup()
{
    BrokenFixer::setRepairTimeout(0);
}

void TestBrokenFixer::writeRepairScript(const QByteArray &body)
{
    // Both names must mean the same file: appDir() gives the full path, writeFile() takes one
    // relative to the root. The script is run by its path alone, hence the "#!" line and the
    // execute bit.
    const QString path = root.appDir() + "/aptfix.sh";
    QVERIFY(root.writeFile("/app/aptfix.sh", "#!/bin/sh\n" + body));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

void TestBrokenFixer::repairRunsOncePerCall()
{
    writeRepairScript("echo ran >> \"$FIX_LOG\"\n");
    BrokenFixer *fixer = BrokenFixer::instance();
    QCOMPARE(BrokenFixer::instance(), fixer);
    QVERIFY(!fixer->isRunning());
    QSignalSpy finished(fixer, &BrokenFixer::sigFinishedFixup);
    fixer->startFixup();
    // No event loop runs in between, so the signal must have been sent before startFixup()
    // returned.
    QCOMPARE(finished.count(), 1);
    fixer->startFixup();
    QCOMPARE(finished.count(), 2);
    QVERIFY(!fixer->isRunning());
    // Nothing empties the log, so the exact match relies on no earlier test having written to it.
    QCOMPARE(readFile(work.path() + "/fix.log"), QByteArray("ran\nran\n"));
    const QByteArray call = "[" + root.appDir().toLocal8Bit() + "/aptfix.sh]\n";
    QCOMPARE(readFile(work.path() + "/launcher.log"), call + call);
}

void TestBrokenFixer::runningWhileRepairing()
{
    writeRepairScript("sleep 0.5\n");
    BrokenFixer *fixer = BrokenFixer::instance();
    std::atomic<bool> stop{false}, seen{false};
    // startFixup() blocks this thread, so another one has to catch the running state. The stop
    // flag ends its loop even if that state is never seen, and the checks wait until after join(),
    // because a failed check returns and destroying an unjoined std::thread ends the program.
    std::thread watcher([&] {
        while (!stop && !seen)
            seen = fixer->isRunning();
    });
    fixer->startFixup();
    stop = true;
    watcher.join();
    QVERIFY(seen);
    QVERIFY(!fixer->isRunning());
}

void TestBrokenFixer::slowRepairIsCutOff()
{
    // The script marks the end of its 20 s: a repair waited for to its end
    // would find the mark, whatever the machine's load.
    writeRepairScript("sleep 20\necho ended >> \"$FIX_LOG\"\n");
    BrokenFixer::setRepairTimeout(300);
    QSignalSpy finished(BrokenFixer::instance(), &BrokenFixer::sigFinishedFixup);
    BrokenFixer::instance()->startFixup();
    QVERIFY(!readFile(work.path() + "/fix.log").contains("ended"));
    QCOMPARE(finished.count(), 1);
    BrokenFixer::setRepairTimeout(0);
    QCOMPARE(BrokenFixer::repairTimeout(), 30000);
}

void TestBrokenFixer::aptUpdateDetection_data()
{
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QByteArray>("locks");
    QTest::addColumn<bool>("running");
    const QByteArray lockOf4242 = "1: POSIX  ADVISORY  WRITE 4242 08:01:393 0 EOF\n";
    QTest::newRow("apt-get update holding a lock")
        << QByteArray("apt-get\0update\0", 15) << lockOf4242 << true;
    QTest::newRow("apt update holding a lock")
        << QByteArray("/usr/bin/apt\0update\0", 20) << lockOf4242 << true;
    QTest::newRow("refresh script") << QByteArray("sh\0/opt/app/aptupdate.sh\0", 25) << lockOf4242 << true;
    QTest::newRow("update without a lock") << QByteArray("apt-get\0update\0", 15)
                                          << QByteArray("1: FLOCK  ADVISORY  WRITE 77 08:01:2 0 EOF\n")
                                          << false;
    // The wanted 4242 occurs here inside the pid 142421 and as the inode 4242, so neither a
    // substring search nor a match in the wrong column may count.
    QTest::newRow("pid only inside a longer number")
        << QByteArray("apt-get\0update\0", 15)
        << QByteArray("1: POSIX  ADVISORY  WRITE 142421 08:01:4242 0 EOF\n") << false;
    // The "->" moves the pid from the fifth field to the sixth.
    QTest::newRow("blocked waiter line") << QByteArray("apt-get\0update\0", 15)
                                         << QByteArray("1: -> POSIX  ADVISORY  WRITE 4242 08:01:5 0 EOF\n")
                                         << true;
    QTest::newRow("install, not update") << QByteArray("apt-get\0install\0zz-a\0", 21) << lockOf4242
                                         << false;
}

void TestBrokenFixer::aptUpdateDetection()
{
    QFETCH(QByteArray, cmdline);
    QFETCH(QByteArray, locks);
    QFETCH(bool, running);
    // Files of the previous row must not take part in this one.
    QDir(root.path("/proc")).removeRecursively();
    QVERIFY(root.writeFile("/proc/4242/cmdline", cmdline));
    QVERIFY(root.writeFile("/proc/17/cmdline", QByteArray("bash\0", 5)));
    QVERIFY(root.writeFile("/proc/locks", locks));
    QCOMPARE(isAptUpdateRunning(), running);
}

void TestBrokenFixer::realLockHolderIsSeen()
{
    QDir(root.path("/proc")).removeRecursively();
    QVERIFY(QFile::link("/proc", root.path("/proc")));
    const QString lockFile = work.path() + "/lists.lock";
    // The script ignores its last argument, which is there to put "apt-get update" on the child's
    // command line, here with a space where the rows above have a NUL. "locked" is printed only
    // once the lock is held, so the detection cannot look too early.
    QScopedPointer<QProcess> holder(TestEnv::startChild(
        TestEnv::python(),
        {"-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'w')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('locked', flush=True)\n"
         "time.sleep(60)\n",
         lockFile, "apt-get update"},
        "locked"));
    QVERIFY(holder);
    QVERIFY(isAptUpdateRunning());
    holder->kill();
    holder->waitForFinished();
    // This removes only the link. A recursive removal would descend into the real /proc.
    QFile::remove(root.path("/proc"));
}

ZZ_TEST_GUILESS_MAIN(TestBrokenFixer)
#include "TestBrokenFixer.moc"
