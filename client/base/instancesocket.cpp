#include "client/base/instancesocket.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections waiting to be accepted, as many as a busy start-up may bring.
const int Backlog = 50;

// A message's size, big-endian, before its bytes.
const int HeaderSize = 4;

// The address of a socket file; false when the path does not fit.
bool socketAddress(const QByteArray &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address->sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool connectSocket(int fd, const sockaddr_un &address)
{
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

bool bindSocket(int fd, const sockaddr_un &address)
{
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// Bounds blocking connects and sends; a negative time means none.
bool setSendTimeout(int fd, qint64 ms)
{
    timeval limit = {};
    if (ms >= 0) {
        ms = qMax<qint64>(1, ms); // zero would mean no limit
        limit.tv_sec = time_t(ms / 1000);
        limit.tv_usec = suseconds_t(ms % 1000 * 1000);
    }
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) == 0;
}

int pollTimeout(const QDeadlineTimer &deadline)
{
    return int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
}

bool peerIsSameUser(int fd)
{
    ucred credentials = {};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && credentials.uid == ::getuid();
}

} // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    return std::exchange(m_fd, -1);
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// One accepted connection. The notifier goes before the descriptor it watches.
struct InstanceServer::Peer : QObject
{
    Peer(UniqueFd socket, QObject *parent)
        : QObject(parent)
        , fd(std::move(socket))
        , notifier(fd.get(), QSocketNotifier::Read)
    {
    }

    // The bytes the message under way still lacks: its header first, then
    // the size the header gives.
    int missing() const
    {
        if (pending.size() < HeaderSize)
            return HeaderSize - pending.size();
        return HeaderSize + int(announced()) - pending.size();
    }
    quint32 announced() const { return qFromBigEndian<quint32>(pending.constData()); }
    bool hasHeader() const { return pending.size() >= HeaderSize; }

    UniqueFd fd;
    QSocketNotifier notifier;
    qint64 received = 0;
    QByteArray pending; // the header and bytes of the message under way
};

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
{
}

InstanceServer::~InstanceServer()
{
    closeListener();
}

bool InstanceServer::listen(const QString &path)
{
    m_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_fd.isValid() || !bindOwnerOnly(QFile::encodeName(path)) || ::listen(m_fd.get(), Backlog) != 0)
        return failListening(path);
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptPeer(); });
    return true;
}

// The socket's own mode, set before bind(), becomes the file's (less the
// umask): no path is changed after it was made, where another user who can
// write to the directory might have put a link by then.
bool InstanceServer::bindOwnerOnly(const QByteArray &path)
{
    sockaddr_un address;
    if (!socketAddress(path, &address) || ::fchmod(m_fd.get(), 0700) != 0 || !bindSocket(m_fd.get(), address))
        return false;
    m_path = path;
    return true;
}

bool InstanceServer::failListening(const QString &path)
{
    const int error = errno;
    closeListener();
    qWarning() << "instance socket" << path << qt_error_string(error);
    return false;
}

void InstanceServer::closeListener()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_fd.reset();
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
    m_path.clear();
}

void InstanceServer::acceptPeer()
{
    UniqueFd fd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.isValid())
        return acceptFailed(errno);
    m_outOfDescriptors = false;
    if (!peerIsSameUser(fd.get())) {
        qWarning() << "instance socket: refused a connection of another user";
        return;
    }
    if (m_peers.size() >= MaxPeers) {
        qWarning() << "instance socket:" << MaxPeers << "connections open; dropping the oldest";
        dropPeer(m_peers.first());
    }
    addPeer(std::move(fd));
    emit peerConnected();
}

// Out of descriptors, the waiting connection would be offered again at once,
// for as long as none is free: the listener rests a while instead, and the
// connection waits in the queue meanwhile.
void InstanceServer::acceptFailed(int error)
{
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM)
        return; // the peer left before it was taken
    if (!m_outOfDescriptors)
        qWarning() << "instance socket: cannot take a connection:" << qt_error_string(error)
                   << "- trying again every" << AcceptPauseMs << "ms";
    m_outOfDescriptors = true;
    m_notifier->setEnabled(false);
    QTimer::singleShot(AcceptPauseMs, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

void InstanceServer::addPeer(UniqueFd fd)
{
    auto *peer = new Peer(std::move(fd), this);
    m_peers << peer;
    connect(&peer->notifier, &QSocketNotifier::activated, this, [this, peer] { readPeer(peer); });
}

// One read takes what the message under way lacks, so a peer that never
// stops sending is read in bounded pieces between the other events; a
// message sent in pieces is delivered once it is whole.
void InstanceServer::readPeer(Peer *peer)
{
    const int start = peer->pending.size();
    const int wanted = peer->missing();
    peer->pending.resize(start + wanted);
    const ssize_t got = ::recv(peer->fd.get(), peer->pending.data() + start, size_t(wanted), 0);
    const int error = errno;
    peer->pending.resize(start + int(qMax<ssize_t>(got, 0)));
    if (got < 0 && (error == EAGAIN || error == EINTR))
        return;
    if (got <= 0)
        return dropPeer(peer);
    peer->received += got;
    if (peer->received > MaxPerPeer) {
        qWarning() << "instance socket: a peer sent more than" << MaxPerPeer << "bytes; dropping it";
        return dropPeer(peer);
    }
    if (peer->hasHeader() && peer->announced() > quint32(MaxMessage)) {
        qWarning() << "instance socket: dropping a peer that announced a message of" << peer->announced()
                   << "bytes, more than" << MaxMessage;
        return dropPeer(peer);
    }
    if (peer->hasHeader() && peer->missing() == 0)
        deliver(peer);
}

void InstanceServer::deliver(Peer *peer)
{
    const QByteArray message = peer->pending.mid(HeaderSize);
    peer->pending.clear();
    if (!acknowledge(peer))
        dropPeer(peer);
    emit messageReceived(message);
}

// Answers without waiting: a peer whose answers pile up unread is dropped
// rather than buffered for.
bool InstanceServer::acknowledge(Peer *peer)
{
    if (::send(peer->fd.get(), "\n", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        qWarning() << "instance socket: a peer does not read its answers; dropping it";
    return false;
}

// Deleted later: the peer's notifier may be the one being handled.
void InstanceServer::dropPeer(Peer *peer)
{
    m_peers.removeOne(peer);
    peer->notifier.setEnabled(false);
    peer->fd.reset();
    peer->deleteLater();
}

bool InstanceClient::connectTo(const QString &path, int timeoutMs)
{
    sockaddr_un address;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid() || !socketAddress(QFile::encodeName(path), &address)
        || !setSendTimeout(fd.get(), timeoutMs) || !connectSocket(fd.get(), address))
        return false;
    m_fd = std::move(fd);
    return true;
}

bool InstanceClient::send(const QByteArray &message, int timeoutMs)
{
    if (message.size() > InstanceServer::MaxMessage) {
        qWarning() << "instance socket: not sending a message of" << message.size() << "bytes, more than"
                   << InstanceServer::MaxMessage;
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray framed(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(message.size()), framed.data());
    framed += message;
    return isConnected() && sendAll(framed, deadline) && awaitAnswer(deadline);
}

bool InstanceClient::sendAll(const QByteArray &message, const QDeadlineTimer &deadline)
{
    for (int sent = 0; sent < message.size();) {
        if (!setSendTimeout(m_fd.get(), deadline.remainingTime()))
            return failed(errno);
        const ssize_t n = ::send(m_fd.get(), message.constData() + sent, size_t(message.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0)
            sent += int(n);
        else if (errno != EINTR || deadline.hasExpired())
            return failed(errno);
    }
    return true;
}

bool InstanceClient::awaitAnswer(const QDeadlineTimer &deadline)
{
    pollfd ready = {m_fd.get(), POLLIN, 0};
    int events = 0;
    do
        events = ::poll(&ready, 1, pollTimeout(deadline));
    while (events < 0 && errno == EINTR && !deadline.hasExpired());
    if (events <= 0)
        return false;
    char answer = 0;
    if (::recv(m_fd.get(), &answer, 1, 0) == 1)
        return true;
    m_fd.reset(); // the other end closed
    return false;
}

// A time-out leaves the connection as it is; anything else ends it.
bool InstanceClient::failed(int error)
{
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
        m_fd.reset();
    return false;
}

#include "moc_instancesocket.cpp"
