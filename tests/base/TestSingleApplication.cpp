// One client per machine: the instance lock, the local socket that raises the
// running client, and the close request of the main frame.

#include "client/base/framelesswindow.h"
#include "client/base/singleapplication.h"
#include "client/common/systempaths.h"
#include "tests/support/testenv.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kProbe = QStringLiteral("zzinstanceprobe");

QString probePath()
{
    return TestEnv::builtProgram(kProbe);
}

const uid_t kNobody = 65534;
// Neither root nor nobody: a user who owns none of the files of a case.
const uid_t kThirdUser = 65533;

QString probeLock()
{
    return SingleApplication::lockFilePath(SingleApplication::genBlockServerName(kProbe, QString()));
}

// A lock file of user `owner` (mode 0600) that no process holds.
bool plantDeadLock(const QString &lock, uid_t owner)
{
    QFile::remove(lock);
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    const bool owned = fd >= 0 && ::fchown(fd, owner, owner) == 0;
    if (fd >= 0)
        ::close(fd);
    return owned;
}

// Runs the probe at `path`, as this process's user or as user `uid`; returns
// it once it announced itself as the primary (or ended).
struct Probe
{
    explicit Probe(const QString &path, uid_t uid = ::geteuid())
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString id = QString::number(uid);
        if (uid != ::geteuid())
            process.start(QStringLiteral("setpriv"),
                          {"--reuid=" + id, "--regid=" + id, "--clear-groups", path});
        else
            process.start(path, QStringList());
        process.waitForStarted(60000);
    }
    ~Probe()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(60000))
                process.kill();
            process.waitForFinished(60000);
        }
    }
    // Waits for READY (true) or the end of the process (false).
    bool becamePrimary()
    {
        while (!out.contains("READY\n")) {
            if (!process.waitForReadyRead(60000))
                return false;
            out += process.readAllStandardOutput();
        }
        return true;
    }
    int finish()
    {
        process.waitForFinished(60000);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int startedCount()
    {
        out += process.readAllStandardOutput();
        return out.count("instanceStarted\n");
    }

    QProcess process;
    QByteArray out, err;
};

} // namespace

class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyDependsOnBaseName();
    void secondStartRaisesThePrimary();
    void startsTogetherLeaveOnePrimary();
    void lockHeldWithoutListener();
    void killedPrimaryDoesNotBlock_data();
    void killedPrimaryDoesNotBlock();
    void staleLockNeverBlocks_data();
    void staleLockNeverBlocks();
    void plantedSocketDirectoryDoesNotBlock_data();
    void plantedSocketDirectoryDoesNotBlock();
    void otherUserFindsNoPrimary();
    void peerOfAnotherUserIsRefused();
    void lockHolderIsTold_data();
    void lockHolderIsTold();
    void endlessLockTableDoesNotHoldTheStart();
    void runtimeDirectoryIsOwnAndClosed_data();
    void runtimeDirectoryIsOwnAndClosed();
    void rootLeavesTheUsersRuntimeDirectory();
    void lockIsNoSymlinkAndShared();
    void samePathNameFindsInstance_data();
    void samePathNameFindsInstance();
    void frameCloseBecomesSignal();

private:
    QTemporaryDir m_programs;
};

void TestSingleApplication::initTestCase()
{
    QVERIFY2(!probePath().isEmpty(), "zzinstanceprobe not built");
    // Others may enter, so the probe also runs as user nobody from here.
    QFile::setPermissions(m_programs.path(), QFile::permissions(m_programs.path())
                                                 | QFileDevice::ExeOther | QFileDevice::ReadOther);
}

void TestSingleApplication::keyDependsOnBaseName()
{
    const QByteArray name("pril-zuzuzozo");
    const QString expected = QStringLiteral("pril-zuzuzozo-")
                             + QString::number(qChecksum(name.constData(), uint(name.size())), 16);
    QCOMPARE(SingleApplication::genBlockServerName(QStringLiteral("pril-zuzuzozo"), QString()), expected);
    QCOMPARE(SingleApplication::genBlockServerName(QStringLiteral("pril-zuzuzozo"), QStringLiteral("x")),
             expected + QStringLiteral("-x"));
    QVERIFY(SingleApplication::lockFilePath(expected)
                .endsWith(QStringLiteral("/var/run/lock/") + expected + QStringLiteral(".lock")));
}

void TestSingleApplication::secondStartRaisesThePrimary()
{
    Probe primary(probePath());
    QVERIFY(primary.becamePrimary());
    for (int i = 1; i <= 2; ++i) {
        Probe second(probePath());
        QCOMPARE(second.finish(), 1);
        QVERIFY2(second.err.contains("varerevuva is running..."), second.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(primary.startedCount(), i, 60000);
    }
}

// Several starts at the same moment: the lock lets exactly one win, and every
// other one reaches it once it listens.
void TestSingleApplication::startsTogetherLeaveOnePrimary()
{
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 4; ++i)
        probes.push_back(std::make_unique<Probe>(probePath()));
    Probe *primary = nullptr;
    for (auto &probe : probes) {
        if (!probe->becamePrimary())
            QCOMPARE(probe->finish(), 1);
        else if (primary == nullptr)
            primary = probe.get();
        else
            QFAIL("two primaries");
    }
    QVERIFY(primary != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(primary->startedCount(), 3, 60000);
}

// Someone holds the lock but nobody listens: the start gives up after its
// time-out and exits as a second start.
void TestSingleApplication::lockHeldWithoutListener()
{
    const QString lock = probeLock();
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT, 0666);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QElapsedTimer timer;
    timer.start();
    Probe probe(probePath());
    QCOMPARE(probe.finish(), 1);
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    ::close(fd);
}

void TestSingleApplication::killedPrimaryDoesNotBlock_data()
{
    QTest::addColumn<bool>("killedRanAsNobody");
    QTest::newRow("same user") << false;
    QTest::newRow("killed primary was another user") << true;
}

void TestSingleApplication::killedPrimaryDoesNotBlock()
{
    QFETCH(bool, killedRanAsNobody);
    {
        Probe first(probePath(), killedRanAsNobody ? kNobody : ::geteuid());
        QVERIFY2(first.becamePrimary(), first.process.readAllStandardError().constData());
        ::kill(pid_t(first.process.processId()), SIGKILL);
        first.finish();
    }
    Probe next(probePath());
    QVERIFY2(next.becamePrimary(), next.process.readAllStandardError().constData());
}

void TestSingleApplication::staleLockNeverBlocks_data()
{
    // The lock file as another start left it: its owner and mode, and
    // whether a live process (this test) still holds it. The probe starts as
    // a third user, who is not root (root opens any file).
    QTest::addColumn<uint>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("held");
    QTest::newRow("another user's 0600 file, holder gone") << 65534u << 0600 << false;
    QTest::newRow("another user's 0600 file, holder alive") << 65534u << 0600 << true;
    QTest::newRow("another user's 0644 file, holder gone") << 65534u << 0644 << false;
    QTest::newRow("another user's 0666 file, holder gone") << 65534u << 0666 << false;
    QTest::newRow("another user's 0666 file, holder alive") << 65534u << 0666 << true;
    QTest::newRow("root's 0600 file, holder gone") << 0u << 0600 << false;
}

// In the sticky world-writable lock directory, a lock file of any owner and
// mode blocks a start only while a live process holds it.
void TestSingleApplication::staleLockNeverBlocks()
{
    QFETCH(uint, owner);
    QFETCH(int, mode);
    QFETCH(bool, held);
    if (::geteuid() != 0)
        QSKIP("files of other users need root");
    const QString lock = probeLock();
    QFile::remove(lock);
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::fchown(fd, owner, owner), 0);
    QCOMPARE(::fchmod(fd, mode_t(mode)), 0);
    if (held)
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    else
        ::close(fd);

    Probe probe(probePath(), kThirdUser);
    if (held) {
        QCOMPARE(probe.finish(), 1);
        ::close(fd);
    } else {
        QVERIFY2(probe.becamePrimary(), probe.process.readAllStandardError().constData());
        // A second start of the same user finds it and raises it.
        Probe second(probePath(), kThirdUser);
        QCOMPARE(second.finish(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(probe.startedCount(), 1, 60000);
    }
    QFile::remove(lock);
}

void TestSingleApplication::plantedSocketDirectoryDoesNotBlock_data()
{
    // What another user (nobody) made in the temporary directory under the
    // names of the third user's private directory, before its first start.
    QTest::addColumn<QStringList>("planted");
    QTest::newRow("a directory") << QStringList{"dir"};
    QTest::newRow("a link to a directory of the user") << QStringList{"link"};
    QTest::newRow("the first two names") << QStringList{"dir", "dir"};
    QTest::newRow("every fixed name") << QStringList(QVector<QString>(8, QStringLiteral("dir")).toList());
}

// With no runtime directory, a dead lock file of another user (mode 0600)
// sends the start to its private directory in the temporary directory; a
// name planted there never keeps the client from starting.
void TestSingleApplication::plantedSocketDirectoryDoesNotBlock()
{
    QFETCH(QStringList, planted);
    if (::geteuid() != 0)
        QSKIP("files of other users need root");
    const QString lock = probeLock();
    QVERIFY(plantDeadLock(lock, kNobody));
    const QString base = QDir::tempPath() + QStringLiteral("/zuzuzozo-%1").arg(kThirdUser);
    const QString usersOwn = QDir::tempPath() + QStringLiteral("/users-own");
    QVERIFY(QDir().mkpath(usersOwn));
    QCOMPARE(::chown(QFile::encodeName(usersOwn).constData(), kThirdUser, kThirdUser), 0);
    QCOMPARE(::chmod(QFile::encodeName(usersOwn).constData(), 0700), 0);
    // Whatever earlier starts of the user left under these names goes first.
    const auto removeNames = [&base] {
        const QDir tmp(QDir::tempPath());
        for (const QString &name : tmp.entryList({QFileInfo(base).fileName() + "*"},
                                                 QDir::AllEntries | QDir::System)) {
            const QString path = tmp.filePath(name);
            QFileInfo(path).isSymLink() ? QFile::remove(path) : QDir(path).removeRecursively();
        }
    };
    removeNames();
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(lock);
        removeNames();
        QDir(usersOwn).removeRecursively();
    });
    QStringList names;
    for (int i = 0; i < planted.size(); ++i) {
        names << (i == 0 ? base : base + QStringLiteral(".%1").arg(i));
        const QStringList make = planted.at(i) == QLatin1String("dir")
                                     ? QStringList{"mkdir", "-m", "0777", names.last()}
                                     : QStringList{"ln", "-s", usersOwn, names.last()};
        QCOMPARE(TestEnv::run("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"}
                                             + make),
                 0);
    }

    Probe probe(probePath(), kThirdUser);
    QVERIFY2(probe.becamePrimary(), probe.process.readAllStandardError().constData());
    if (planted.size() < 8) {
        // A second start of the same user finds it by the same names.
        Probe second(probePath(), kThirdUser);
        QCOMPARE(second.finish(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(probe.startedCount(), 1, 60000);
    }
    // The planted names are as they were: nothing went into them.
    for (int i = 0; i < names.size(); ++i) {
        const QFileInfo info(names.at(i));
        QCOMPARE(info.isSymLink(), planted.at(i) == QLatin1String("link"));
        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(names.at(i)).constData(), &st), 0);
        QCOMPARE(st.st_uid, kNobody);
        QVERIFY(QDir(info.isSymLink() ? usersOwn : names.at(i)).isEmpty());
    }
}

// The socket is private to its user: another user's start cannot raise the
// running client and ends after its time-out.
void TestSingleApplication::otherUserFindsNoPrimary()
{
    Probe primary(probePath());
    QVERIFY(primary.becamePrimary());
    Probe other(probePath(), kNobody);
    QCOMPARE(other.finish(), 1);
    QCOMPARE(primary.startedCount(), 0);
}

// Root can reach another user's socket despite its mode; the primary still
// turns the connection away by the peer's credentials.
void TestSingleApplication::peerOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("a primary of another user needs root");
    Probe primary(probePath(), kNobody);
    QVERIFY2(primary.becamePrimary(), primary.process.readAllStandardError().constData());
    const QString socket = QDir::tempPath() + QStringLiteral("/zuzuzozo-%1/").arg(kNobody)
                           + SingleApplication::genBlockServerName(kProbe, QString());
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(st.st_uid, kNobody);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof(address.sun_path) - 1);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // The primary may close before the message goes out: then the send fails.
    ::send(fd, "raise", 5, MSG_NOSIGNAL);
    char answer = 0;
    // Closed unanswered: an end of file, or a reset as the message went unread.
    QVERIFY(::recv(fd, &answer, 1, 0) <= 0);
    primary.process.closeWriteChannel();
    QCOMPARE(primary.finish(), 0);
    QVERIFY2(primary.err.contains("refused a connection of another user"), primary.err.constData());
    QCOMPARE(primary.startedCount(), 0);
}

void TestSingleApplication::lockHolderIsTold_data()
{
    QTest::addColumn<qint64>("holder"); // -1: nobody holds the lock
    QTest::newRow("this user") << qint64(::geteuid());
    QTest::newRow("another user") << qint64(kNobody);
    QTest::newRow("nobody") << qint64(-1);
}

// A second start can tell whose store holds the lock, so it can say so.
void TestSingleApplication::lockHolderIsTold()
{
    QFETCH(qint64, holder);
    std::unique_ptr<Probe> primary;
    if (holder >= 0) {
        primary.reset(new Probe(probePath(), uid_t(holder)));
        QVERIFY(primary->becamePrimary());
    }
    QCOMPARE(SingleApplication::lockHolderUid(SingleApplication::genBlockServerName(kProbe, QString())), holder);
}

// Any user can make the kernel's lock table long, and reading all of it
// then takes seconds. A table that never ends stands for it: the start that
// has to look for the holder of another user's lock file looks within a
// bound, and without a holder seen it takes a lock of its own.
void TestSingleApplication::endlessLockTableDoesNotHoldTheStart()
{
    if (::geteuid() != 0)
        QSKIP("files of other users need root");
    const QString lock = probeLock();
    QVERIFY(plantDeadLock(lock, kNobody));
    const QString proc = SystemPaths::procDir();
    const QByteArray table = QFile::encodeName(proc + QStringLiteral("/locks"));
    QVERIFY(QFile::remove(proc));
    auto restore = qScopeGuard([&] {
        QDir(proc).removeRecursively();
        QFile::link(QStringLiteral("/proc"), proc);
        QFile::remove(lock);
    });
    QVERIFY(QDir().mkpath(proc));
    QCOMPARE(::mkfifo(table.constData(), 0644), 0);
    const int writer = ::open(table.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    auto closeWriter = qScopeGuard([writer] { ::close(writer); });

    Probe probe(probePath(), kThirdUser);
    const bool primary = probe.becamePrimary();
    probe.process.closeWriteChannel();
    QCOMPARE(probe.finish(), primary ? 0 : 1);
    QVERIFY2(primary, probe.err.constData());
    QVERIFY2(probe.err.contains("its time bound"), probe.err.constData());
}

void TestSingleApplication::runtimeDirectoryIsOwnAndClosed_data()
{
    QTest::addColumn<uint>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("viaLink");
    QTest::addColumn<bool>("used");
    QTest::newRow("own, 0700") << uint(::getuid()) << 0700 << false << true;
    QTest::newRow("own, 0500") << uint(::getuid()) << 0500 << false << true;
    QTest::newRow("own, open to the group") << uint(::getuid()) << 0750 << false << false;
    QTest::newRow("own, open to all") << uint(::getuid()) << 0777 << false << false;
    QTest::newRow("another user's, 0700") << uint(kNobody) << 0700 << false << false;
    QTest::newRow("a link to an own 0700 one") << uint(::getuid()) << 0700 << true << false;
}

// The session's runtime directory holds the socket only when it is this
// user's and closed to everybody else; otherwise the private directory is
// found as without one.
void TestSingleApplication::runtimeDirectoryIsOwnAndClosed()
{
    QFETCH(uint, owner);
    QFETCH(int, mode);
    QFETCH(bool, viaLink);
    QFETCH(bool, used);
    if (owner != ::getuid() && ::geteuid() != 0)
        QSKIP("a directory of another user needs root");
    QTemporaryDir base;
    const QString dir = base.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(dir));
    QCOMPARE(::chown(QFile::encodeName(dir).constData(), owner, owner), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(mode)), 0);
    const QString named = viaLink ? base.filePath(QStringLiteral("link")) : dir;
    QVERIFY(!viaLink || QFile::link(dir, named));
    const QString withoutRuntime = SingleApplication::socketDirectory();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(named));
    auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
    QCOMPARE(SingleApplication::socketDirectory(), used ? named : withoutRuntime);
}

// Run as root by "su" without "-", the client keeps the desktop user's
// runtime directory in its environment; its socket goes elsewhere, so the
// user can swap no link in for it.
void TestSingleApplication::rootLeavesTheUsersRuntimeDirectory()
{
    if (::geteuid() != 0)
        QSKIP("needs root");
    QTemporaryDir usersRuntime;
    const QByteArray native = QFile::encodeName(usersRuntime.path());
    QCOMPARE(::chown(native.constData(), kThirdUser, kThirdUser), 0);
    QCOMPARE(::chmod(native.constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", native);
    auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
    Probe primary(probePath());
    QVERIFY2(primary.becamePrimary(), primary.process.readAllStandardError().constData());
    QVERIFY(QDir(usersRuntime.path()).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
    // The socket it made instead is found by a second start.
    Probe second(probePath());
    QCOMPARE(second.finish(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(primary.startedCount(), 1, 60000);
}

void TestSingleApplication::lockIsNoSymlinkAndShared()
{
    const QString lock = probeLock();
    QFile::remove(lock);
    const QString target = m_programs.path() + QStringLiteral("/elsewhere");
    QVERIFY(QFile::link(target, lock));
    {
        // A planted link is not followed, and blocks nothing: nobody can
        // hold it, so the start locks its own file instead.
        Probe probe(probePath());
        QVERIFY(probe.becamePrimary());
        QVERIFY(!QFile::exists(target));
    }
    QVERIFY(QFile::remove(lock));
    {
        Probe primary(probePath());
        QVERIFY(primary.becamePrimary());
        QCOMPARE(QFileInfo(lock).permissions() & 0x0666, QFileDevice::Permissions(0x0666));
    }
}

void TestSingleApplication::samePathNameFindsInstance_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("isSecond");
    QTest::newRow("symlink of the same name") << QStringLiteral("other/") + kProbe << true;
    QTest::newRow("copy under another name") << QStringLiteral("zzinstanceprobe-copy") << false;
}

void TestSingleApplication::samePathNameFindsInstance()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, isSecond);
    const QString path = m_programs.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QVERIFY(isSecond ? QFile::link(probePath(), path) : QFile::copy(probePath(), path));
    Probe primary(probePath());
    QVERIFY(primary.becamePrimary());
    Probe started(path);
    if (isSecond) {
        QCOMPARE(started.finish(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(primary.startedCount(), 1, 60000);
    } else {
        QVERIFY(started.becamePrimary());
        QCOMPARE(primary.startedCount(), 0);
    }
}

// The window manager's close request for the main frame reaches its native
// window and becomes aboutToCloseWindow; a close() of the frame itself, or a
// request to any other window, is delivered as usual, and so is the frame's
// request once the session manager asked to save state.
void TestSingleApplication::frameCloseBecomesSignal()
{
    auto *app = qobject_cast<SingleApplication *>(qApp);
    QVERIFY(app);
    QSignalSpy spy(app, &SingleApplication::aboutToCloseWindow);
    FramelessWindow frame(new QWidget);
    QWindow *native = frame.windowHandle();
    QCOMPARE(native->objectName(), QStringLiteral("FramelessWindowClassWindow"));

    QCloseEvent request;
    QApplication::sendEvent(native, &request);
    QCOMPARE(spy.count(), 1);
    QVERIFY(frame.isVisible());

    QWidget other;
    other.show();
    QCloseEvent otherRequest;
    QApplication::sendEvent(other.windowHandle(), &otherRequest);
    QVERIFY(!other.isVisible());

    QVERIFY(frame.close());
    QVERIFY(!frame.isVisible());
    QCOMPARE(spy.count(), 1);

    frame.show();
    // Nothing reads the session manager here; the signal only has to be emitted.
    alignas(QSessionManager) unsigned char storage[sizeof(QSessionManager)] = {};
    emit app->commitDataRequest(*reinterpret_cast<QSessionManager *>(storage));
    QCloseEvent late;
    QApplication::sendEvent(frame.windowHandle(), &late);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!frame.isVisible());
}

// The test itself runs as a single application, in a root of its own.
int main(int argc, char **argv)
{
    TestEnv::TempRoot root;
    // The kernel's lock table is read through the root.
    QFile::link(QStringLiteral("/proc"), root.path(QStringLiteral("/proc")));
    QDir().mkpath(root.path(QStringLiteral("/var/run/lock")));
    ::chmod(QFile::encodeName(root.path(QStringLiteral("/var/run/lock"))).constData(), 01777);
    ::chmod(QFile::encodeName(root.path(QStringLiteral("/var/run"))).constData(), 0755);
    // The instance sockets go to a temporary directory of this run, so another
    // run of the suite on the machine under the same user is not reached.
    const QString tmp = root.path(QStringLiteral("/tmp"));
    QDir().mkpath(tmp);
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qunsetenv("XDG_RUNTIME_DIR");
    SingleApplication app(argc, argv, QString(), 1000);
    TestSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSingleApplication.moc"
