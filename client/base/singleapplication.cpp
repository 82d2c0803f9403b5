#include "client/base/singleapplication.h"

#include "client/base/handlermeter.h"
#include "client/base/instancesocket.h"
#include "client/base/locktable.h"
#include "client/common/systempaths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Fixed names tried in the temporary directory before a random one.
const int FixedPrivateNames = 8;

// Whether `dir` is a directory of this user that nobody else can enter,
// looked at without following a link.
bool isPrivateDirectory(const QString &dir)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

// Makes `dir` unless something has that name already; whether it is private.
bool makePrivateDirectory(const QString &dir)
{
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return isPrivateDirectory(dir);
}

// A fresh directory of a random name, made once per process.
QString randomPrivateDirectory(const QString &prefix)
{
    static const QString made = [&prefix] {
        QByteArray pattern = QFile::encodeName(prefix + QStringLiteral("-XXXXXX"));
        return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    }();
    return made;
}

// Whether `dir` is a directory of this user closed to group and others,
// looked at without following a link: a session's runtime directory may
// have any mode the user gave it, as long as nobody else can enter it.
bool isClosedDirectory(const QString &dir)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The session's runtime directory, unless it is not this user's own: a
// program started as root by su without "-" keeps the desktop user's, where
// that user could swap the socket for a link.
QString sessionRuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || isClosedDirectory(runtime))
        return runtime;
    static bool told = false;
    if (!std::exchange(told, true))
        qWarning() << "the runtime directory" << runtime << "is no directory of this user closed to others; not using it";
    return QString();
}

// A directory only this user can enter: the session's runtime directory,
// else the user's runtime directory under /run/user, else one of our own in
// the temporary directory. Another user can take a name there first, so a
// name that is not this user's private directory is passed over for the
// next of a few fixed ones, which a second start finds by the same search;
// with all of them taken, a random one lets the client start (it then finds
// no other instance of its own).
QString privateDirectory()
{
    const QString runtime = sessionRuntimeDirectory();
    if (!runtime.isEmpty())
        return runtime;
    const QString userRuntime = SystemPaths::resolve(QStringLiteral("/run/user/%1").arg(::getuid()));
    if (isPrivateDirectory(userRuntime))
        return userRuntime;
    const QString base = QDir::tempPath() + QStringLiteral("/zuzuzozo-%1").arg(::getuid());
    for (int i = 0; i < FixedPrivateNames; ++i) {
        const QString dir = i == 0 ? base : base + QStringLiteral(".%1").arg(i);
        if (makePrivateDirectory(dir))
            return dir;
        qWarning() << "the socket directory" << dir << "is not private; trying another name";
    }
    return randomPrivateDirectory(base);
}

// Opens the instance lock file for flock() (read access is enough). An
// existing file is opened without O_CREAT: a create-open of another user's
// file in a sticky world-writable directory is refused under
// fs.protected_regular. A missing one is created, shared by all users (mode
// 0666). Links are never followed. -1 when it cannot be opened.
int openInstanceFile(const QByteArray &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666); // the umask narrowed it at creation
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool isRegularFile(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether any process holds a lock on the file `st` describes. A holder the
// lock table does not show (it cannot be read, or only in part within its
// bounds) counts as none: a start is never blocked on a guess.
bool isLockedByAnyone(const struct stat &st)
{
    const QString table = SystemPaths::procDir() + QStringLiteral("/locks");
    return !LockTable::holdersOf(table, LockTable::fileId(st.st_dev, st.st_ino)).pids.isEmpty();
}

// The user id of the process that holds a lock on the file at `path`, from
// the lock table and the owner of the holder's /proc entry; -1 when there is
// no holder or it cannot be told (a process of another pid namespace shows
// as pid 0, and a holder beyond the table's bounds is not seen).
qint64 lockHolderUidOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const QString proc = SystemPaths::procDir();
    const LockTable::Holders holders =
        LockTable::holdersOf(proc + QStringLiteral("/locks"), LockTable::fileId(st.st_dev, st.st_ino));
    for (const qint64 pid : holders.pids) {
        struct stat holder = {};
        if (pid > 0 && ::stat(QFile::encodeName(proc + QStringLiteral("/%1").arg(pid)).constData(), &holder) == 0)
            return holder.st_uid;
    }
    return -1;
}

// Takes the flock of an opened file; the descriptor, or -1 when a live
// process holds it (the kernel drops a lock when its holder dies).
int lockOpened(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// The instance lock: the shared file, unless it cannot be used. A live
// holder makes this start a second one. A shared file this user may not open
// (another user's mode 0600 file, which the sticky directory keeps anyone
// else from removing) or that is no regular file blocks only while a live
// process holds it; once its holder is gone, the start locks a file of the
// same name in the user's private directory instead, so a stale lock never
// blocks a start. Answers the descriptor, or -1 when the lock is held.
int lockInstanceFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = openInstanceFile(native);
    if (fd >= 0 && isRegularFile(fd))
        return lockOpened(fd);
    if (fd >= 0)
        ::close(fd);
    struct stat st = {};
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && isLockedByAnyone(st))
        return -1;
    const QString dir = privateDirectory();
    if (dir.isEmpty())
        return -1;
    const QString own = dir + QLatin1Char('/') + QFileInfo(path).fileName();
    qWarning() << "the instance lock" << path << "cannot be used and nobody holds it; locking" << own;
    const int ownFd = openInstanceFile(QFile::encodeName(own));
    return ownFd >= 0 && isRegularFile(ownFd) ? lockOpened(ownFd) : -1;
}

} // namespace

class SingleApplicationPrivate
{
public:
    explicit SingleApplicationPrivate(SingleApplication *owner) : q(owner) {}
    ~SingleApplicationPrivate();

    void randomSleep();
    void startPrimary();
    void listen();
    bool connectToPrimary(int timeout);

    SingleApplication *q;
    InstanceServer *server = nullptr; // set in the primary only
    InstanceClient client;
    QString serverName;   // the instance key
    QString socketPath;   // the key's socket in the private directory
    int lockFd = -1;
};

// The socket goes before the lock: a start that takes the lock next then
// never finds its own new socket removed by this one.
SingleApplicationPrivate::~SingleApplicationPrivate()
{
    delete server;
    if (lockFd >= 0) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    }
}

// Spaces a second instance's connection attempts while the first one
// may still be opening its socket.
void SingleApplicationPrivate::randomSleep()
{
    QThread::msleep(8 + QRandomGenerator::global()->bounded(11));
}

void SingleApplicationPrivate::startPrimary()
{
    if (lockFd >= 0)
        return;
    lockFd = lockInstanceFile(SingleApplication::lockFilePath(serverName));
    if (lockFd < 0)
        return;
    // Without a socket the primary still runs; it only never sees a second start.
    server = new InstanceServer;
    if (!socketPath.isEmpty())
        listen();
}

// A socket left by a primary that died is removed first; holding the lock,
// this start is the only one of its user that listens.
void SingleApplicationPrivate::listen()
{
    ::unlink(QFile::encodeName(socketPath).constData());
    server->listen(socketPath);
    QObject::connect(server, &InstanceServer::peerConnected, q, &SingleApplication::instanceStarted);
    QObject::connect(server, &InstanceServer::messageReceived, q, &SingleApplication::receivedMessage);
}

bool SingleApplicationPrivate::connectToPrimary(int timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (client.isConnected())
        return true;
    do {
        randomSleep();
        const int left = int(qMax<qint64>(1, timeout - elapsed.elapsed()));
        if (!socketPath.isEmpty() && client.connectTo(socketPath, left))
            return true;
    } while (elapsed.elapsed() < timeout);
    return false;
}

SingleApplication::SingleApplication(int &argc, char **argv, const QString &extraKey, int timeout)
    : QApplication(argc, argv)
    , d(new SingleApplicationPrivate(this))
{
    const QString program = QString::fromLatin1(argc > 0 ? argv[0] : "");
    d->serverName = genBlockServerName(program.section(QLatin1Char('/'), -1), extraKey);
    const QString dir = socketDirectory();
    if (!dir.isEmpty())
        d->socketPath = dir + QLatin1Char('/') + d->serverName;
    // No stagger before taking the lock: flock lets exactly one of several
    // processes started together win, and a loser's connection attempts
    // below wait for the winner's socket.
    d->startPrimary();
    if (isSecondary())
        d->connectToPrimary(timeout);
    connect(this, &QGuiApplication::commitDataRequest, this,
            [this] { m_sessionClosing = true; }, Qt::DirectConnection);
    m_meter = HandlerMeter::fromEnvironment(this);
}

SingleApplication::~SingleApplication()
{
    delete d;
}

bool SingleApplication::isSecondary() const
{
    return d->server == nullptr;
}

bool SingleApplication::sendMessage(const QByteArray &message, int timeout)
{
    return isSecondary() && d->connectToPrimary(timeout) && d->client.send(message, timeout);
}

QString SingleApplication::genBlockServerName(const QString &appName, const QString &extraKey)
{
    const QByteArray latin = appName.toLatin1();
    QString key = appName + QLatin1Char('-')
                  + QString::number(qChecksum(latin.constData(), uint(latin.size())), 16);
    if (!extraKey.isEmpty())
        key += QLatin1Char('-') + extraKey;
    return key;
}

QString SingleApplication::lockFilePath(const QString &key)
{
    return SystemPaths::resolve(QStringLiteral("/var/run/lock/%1.lock").arg(key));
}

QString SingleApplication::socketDirectory()
{
    return privateDirectory();
}

qint64 SingleApplication::lockHolderUid(const QString &key)
{
    const QString shared = lockFilePath(key);
    const qint64 uid = lockHolderUidOf(shared);
    if (uid >= 0)
        return uid;
    // A start that could not use the shared file locks one of the user's own.
    const QString dir = privateDirectory();
    return dir.isEmpty() ? -1 : lockHolderUidOf(dir + QLatin1Char('/') + QFileInfo(shared).fileName());
}

qint64 SingleApplication::lockHolderUid() const
{
    return lockHolderUid(d->serverName);
}

bool SingleApplication::reachedPrimary() const
{
    return isSecondary() && d->client.isConnected();
}

bool SingleApplication::notify(QObject *receiver, QEvent *event)
{
    if (!m_meter || QThread::currentThread() != thread())
        return deliver(receiver, event);
    m_meter->begin(receiver, event);
    const bool handled = deliver(receiver, event);
    m_meter->end();
    return handled;
}

bool SingleApplication::deliver(QObject *receiver, QEvent *event)
{
    // The window manager's close request for the main frame arrives at the
    // frame's native window; a close() on the frame widget itself does not.
    if (!m_sessionClosing && receiver && event->type() == QEvent::Close
        && receiver->objectName() == QLatin1String("FramelessWindowClassWindow")) {
        emit aboutToCloseWindow();
        return false;
    }
    return QApplication::notify(receiver, event);
}
