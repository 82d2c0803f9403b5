// The running instance's local socket and a second start's end of it: the
// bytes on the wire, the owner-only socket file, and the bounds that keep a
// peer that misbehaves from piling up in the running instance.

#include "client/base/instancesocket.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The file a chmod() of any path is turned to, as another user who can write
// to the socket's directory would do between the socket's bind and a
// chmod() of its path; empty: chmod() does what it always does.
QByteArray g_swapTarget;

} // namespace

// Every chmod() of the program comes here, the listener's included.
extern "C" int chmod(const char *path, mode_t mode)
{
    if (!g_swapTarget.isEmpty() && ::unlink(path) == 0)
        ::symlink(g_swapTarget.constData(), path);
    return ::fchmodat(AT_FDCWD, path, mode, 0);
}

namespace {

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return address;
}

// A peer the test drives itself, without blocking.
UniqueFd rawPeer(const QString &path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_un address = addressOf(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        fd.reset();
    return fd;
}

// A listener standing in for the running instance.
UniqueFd rawListener(const QString &path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(fd.get(), 4) != 0)
        fd.reset();
    return fd;
}

// What a peer finds to read now: the bytes, and whether the other end closed.
QByteArray readNow(int fd, bool *closed)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
        bytes.append(buffer, int(got));
    *closed = got == 0 || (got < 0 && errno != EAGAIN);
    return bytes;
}

bool closedNow(int fd)
{
    bool closed = false;
    readNow(fd, &closed);
    return closed;
}

// A message as it goes on the wire: its size, big-endian, then its bytes.
QByteArray framed(const QByteArray &message, quint32 size)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(size, out.data());
    return out + message;
}

QByteArray framed(const QByteArray &message)
{
    return framed(message, quint32(message.size()));
}

// Bytes a peer sent that the other end has not read yet.
int unreadBytes(int fd)
{
    int queued = -1;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

bool sendNow(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// CPU time the calling thread has used, in ms.
double threadCpuMs()
{
    rusage usage = {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

qint64 totalSize(const QSignalSpy &messages, int *largest)
{
    qint64 total = 0;
    for (const QList<QVariant> &message : messages) {
        const int size = message.at(0).toByteArray().size();
        total += size;
        *largest = qMax(*largest, size);
    }
    return total;
}

} // namespace

class TestInstanceSocket : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void socketFileIsOwnersAlone();
    void swappedInLinkIsNotFollowed();
    void eachMessageIsAnswered();
    void messageInPiecesArrivesWhole();
    void oversizedMessageIsRefused();
    void outOfDescriptorsDoesNotSpin();
    void endlessPeerIsDropped_data();
    void endlessPeerIsDropped();
    void stalledPeersDoNotPileUp();
    void clientWaitsForTheAnswer_data();
    void clientWaitsForTheAnswer();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestInstanceSocket::init()
{
    // Short: a socket's path holds at most 107 bytes.
    m_dir.reset(new QTemporaryDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/s-XXXXXX")));
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path() + QStringLiteral("/instance");
}

// Listening makes a socket file only its owner may use, whatever the umask,
// and only while it listens; a path that does not fit a socket address is
// refused.
void TestInstanceSocket::socketFileIsOwnersAlone()
{
    {
        InstanceServer server;
        const mode_t umask = ::umask(0);
        const bool listening = server.listen(m_path);
        ::umask(umask);
        QVERIFY(listening);
        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(m_path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
        InstanceServer second;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^instance socket .*instance"));
        QVERIFY(!second.listen(m_path));
        QVERIFY(QFile::exists(m_path)); // the first one's file is left alone
    }
    QVERIFY(!QFile::exists(m_path));
    InstanceServer tooLong;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^instance socket "));
    QVERIFY(!tooLong.listen(m_dir->path() + QLatin1Char('/') + QString(120, QLatin1Char('x'))));
}

// A peer's bytes arrive as they were sent, each read answered with "\n", as
// many times as the peer sends on one connection.
// The socket's mode is set without naming its path again: a link put in
// its place after the bind leads nowhere.
void TestInstanceSocket::swappedInLinkIsNotFollowed()
{
    const QString victim = m_dir->path() + QStringLiteral("/victim");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    g_swapTarget = QFile::encodeName(victim);
    auto restore = qScopeGuard([] { g_swapTarget.clear(); });
    InstanceServer server;
    server.listen(m_path);
    struct stat st = {};
    QCOMPARE(::stat(g_swapTarget.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestInstanceSocket::eachMessageIsAnswered()
{
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy connected(&server, &InstanceServer::peerConnected);
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    UniqueFd peer = rawPeer(m_path);
    QVERIFY(peer.isValid());
    QTRY_COMPARE(connected.count(), 1);
    for (const QByteArray &message : {QByteArray("raise"), QByteArray("second\0message", 14), QByteArray()}) {
        QVERIFY(sendNow(peer.get(), framed(message)));
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.takeFirst().at(0).toByteArray(), message);
        bool closed = false;
        QCOMPARE(readNow(peer.get(), &closed), QByteArray("\n")); // sent before the signal
        QVERIFY(!closed);
    }
    QCOMPARE(connected.count(), 1);
}

void TestInstanceSocket::endlessPeerIsDropped_data()
{
    QTest::addColumn<bool>("readsAnswers");
    QTest::newRow("reads its answers") << true;
    QTest::newRow("never reads") << false;
}

// A peer that never stops sending is read in bounded pieces and dropped:
// after MaxPerPeer bytes at the latest, sooner when its answers pile up.
void TestInstanceSocket::endlessPeerIsDropped()
{
    QFETCH(bool, readsAnswers);
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    UniqueFd peer = rawPeer(m_path);
    QVERIFY(peer.isValid());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(readsAnswers ? "more than .* bytes; dropping it"
                                                                       : "does not read its answers"));
    // Small pieces: a peer that reads nothing is caught by its unread
    // answers long before the byte bound.
    const QByteArray chunk = framed(QByteArray(252, 'x'));
    qint64 sent = 0;
    bool dropped = false;
    while (!dropped && sent <= 8 * InstanceServer::MaxPerPeer) {
        const ssize_t n = ::send(peer.get(), chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else
            dropped = errno == EPIPE || errno == ECONNRESET;
        QCoreApplication::processEvents();
        if (readsAnswers)
            readNow(peer.get(), &dropped);
    }
    QVERIFY2(dropped, qPrintable(QString::number(sent)));
    int largest = 0;
    const qint64 delivered = totalSize(messages, &largest);
    QVERIFY(largest <= InstanceServer::MaxMessage);
    QVERIFY(delivered <= InstanceServer::MaxPerPeer);
    if (readsAnswers)
        QVERIFY2(delivered > InstanceServer::MaxPerPeer - InstanceServer::MaxMessage,
                 qPrintable(QString::number(delivered)));
}

// Peers that connect and then neither send nor close are kept up to a bound;
// past it the oldest go, and a new start is still answered.
void TestInstanceSocket::stalledPeersDoNotPileUp()
{
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy connected(&server, &InstanceServer::peerConnected);
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    const int extra = 2;
    // The start at the end makes one more.
    for (int i = 0; i < extra + 1; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connections open; dropping the oldest"));
    std::vector<UniqueFd> stalled;
    for (int i = 0; i < InstanceServer::MaxPeers + extra; ++i) {
        stalled.push_back(rawPeer(m_path));
        QVERIFY(stalled.back().isValid());
        QTRY_COMPARE(connected.count(), i + 1); // in order, so the oldest is known
    }
    for (int i = 0; i < extra; ++i)
        QTRY_VERIFY(closedNow(stalled[size_t(i)].get()));
    for (size_t i = extra; i < stalled.size(); ++i)
        QVERIFY(!closedNow(stalled[i].get()));
    UniqueFd last = rawPeer(m_path);
    QVERIFY(sendNow(last.get(), framed("raise")));
    QTRY_COMPARE(messages.count(), 1);
}

void TestInstanceSocket::clientWaitsForTheAnswer_data()
{
    // How the stand-in for the running instance treats the client's message.
    QTest::addColumn<QString>("listener");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("connectedAfter");
    QTest::newRow("answers") << "answers" << true << true;
    QTest::newRow("stays silent") << "silent" << false << true;
    QTest::newRow("closes") << "closes" << false << false;
    QTest::newRow("nobody listens") << "none" << false << false;
}

// A second start sends its message as it is and reports it answered only
// once "\n" came back; silence ends the wait after its time-out, and a
// closed connection counts as left.
void TestInstanceSocket::clientWaitsForTheAnswer()
{
    QFETCH(QString, listener);
    QFETCH(bool, answered);
    QFETCH(bool, connectedAfter);
    UniqueFd listening = listener == QLatin1String("none") ? UniqueFd() : rawListener(m_path);
    InstanceClient client;
    QCOMPARE(client.connectTo(m_path, 1000), listening.isValid());
    if (!listening.isValid()) {
        QVERIFY(!client.send("raise", 100));
        QVERIFY(!client.isConnected());
        return;
    }
    // The client blocks while it waits, so the stand-in acts beforehand.
    UniqueFd accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    QVERIFY(accepted.isValid());
    if (listener == QLatin1String("answers"))
        QCOMPARE(::send(accepted.get(), "\n", 1, MSG_NOSIGNAL), ssize_t(1));
    if (listener == QLatin1String("closes"))
        accepted.reset();
    const int timeoutMs = 300;
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(client.send("raise", timeoutMs), answered);
    if (listener == QLatin1String("silent"))
        QVERIFY2(waited.elapsed() >= timeoutMs - 10, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(client.isConnected(), connectedAfter);
    if (accepted.isValid()) {
        char received[16] = {};
        QCOMPARE(::recv(accepted.get(), received, sizeof(received), MSG_DONTWAIT), ssize_t(9));
        QCOMPARE(QByteArray(received, 9), framed("raise"));
    }
}

// A message written in pieces (the header split, the bytes split) arrives
// once, whole, and is answered once.
void TestInstanceSocket::messageInPiecesArrivesWhole()
{
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy connected(&server, &InstanceServer::peerConnected);
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    UniqueFd peer = rawPeer(m_path);
    QVERIFY(peer.isValid());
    QTRY_COMPARE(connected.count(), 1);
    const QByteArray message = QByteArray("--new-window ") + QByteArray(3000, 'a');
    const QByteArray wire = framed(message);
    for (const QByteArray &piece : {wire.left(2), wire.mid(2, 1000), wire.mid(1002, 1), wire.mid(1003)}) {
        QCOMPARE(messages.count(), 0);
        QVERIFY(sendNow(peer.get(), piece));
        // The server has read the piece before the next one goes.
        QTRY_COMPARE(unreadBytes(peer.get()), 0);
    }
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toByteArray(), message);
    bool closed = false;
    QCOMPARE(readNow(peer.get(), &closed), QByteArray("\n"));
    QVERIFY(!closed);
}

// A peer that announces more than a message may hold is dropped before its
// bytes are read.
void TestInstanceSocket::oversizedMessageIsRefused()
{
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    UniqueFd peer = rawPeer(m_path);
    QVERIFY(peer.isValid());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropping a peer that announced a message of 65537 bytes"));
    QVERIFY(sendNow(peer.get(), framed("raise", InstanceServer::MaxMessage + 1)));
    QTRY_VERIFY(closedNow(peer.get()));
    QCOMPARE(messages.count(), 0);
    InstanceClient client;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not sending a message of 65537 bytes"));
    QVERIFY(client.connectTo(m_path, 1000));
    QVERIFY(!client.send(QByteArray(InstanceServer::MaxMessage + 1, 'x'), 1000));
}

// Out of file descriptors, the running instance leaves the waiting
// connection queued instead of being woken for it again and again, and takes
// it once descriptors are free again.
void TestInstanceSocket::outOfDescriptorsDoesNotSpin()
{
    InstanceServer server;
    QVERIFY(server.listen(m_path));
    QSignalSpy connected(&server, &InstanceServer::peerConnected);
    QSignalSpy messages(&server, &InstanceServer::messageReceived);
    UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    QVERIFY(peer.isValid());

    rlimit limit = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    std::vector<UniqueFd> filling;
    auto restore = qScopeGuard([&] {
        filling.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });
    limit.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    int fd = -1;
    while ((fd = ::dup(STDERR_FILENO)) >= 0)
        filling.emplace_back(fd);
    QCOMPARE(errno, EMFILE);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot take a connection: .* trying again every"));
    const sockaddr_un address = addressOf(m_path);
    QCOMPARE(::connect(peer.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    // Descriptors come free a second later; till then the server may only rest.
    const int starvedMs = 1000;
    QTimer freeing;
    freeing.setSingleShot(true);
    connect(&freeing, &QTimer::timeout, [&] {
        filling.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });
    freeing.start(starvedMs);
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuMs();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 60000);
    const double cpu = threadCpuMs() - cpuBefore;
    qInfo("out of descriptors: %.1f ms of CPU in %lld ms", cpu, wall.elapsed());
    // A server woken for the queued connection without end uses all it gets.
    QVERIFY2(cpu < 0.25 * double(wall.elapsed()),
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(wall.elapsed())));
    QVERIFY(sendNow(peer.get(), framed("raise")));
    QTRY_COMPARE(messages.count(), 1);
}

ZZ_TEST_GUILESS_MAIN(TestInstanceSocket)
#include "TestInstanceSocket.moc"
