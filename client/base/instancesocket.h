#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Owns a file descriptor and closes it when it goes.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The running instance's end of its local stream socket. Only connections of
// this user are kept. A peer sends messages, each its size (4 bytes,
// big-endian) and then its bytes, in as many writes as it likes; each whole
// message arrives as messageReceived() and is answered with a single "\n". A
// peer that misbehaves is bounded: a message may hold at most MaxMessage
// bytes, a peer that announces more, sent more than MaxPerPeer in all or does
// not read its answers is dropped, and with MaxPeers connections open the
// oldest goes for a new one. Out of file descriptors, the listener waits
// AcceptPauseMs before it tries to take a connection again.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxMessage = 64 * 1024;
    static constexpr qint64 MaxPerPeer = 1024 * 1024;
    static constexpr int MaxPeers = 16;
    static constexpr int AcceptPauseMs = 250;

    explicit InstanceServer(QObject *parent = nullptr);
    // Removes the socket file it listened at.
    ~InstanceServer() override;

    // Listens at `path` (a file that must not exist) with a socket only its
    // owner may connect to; false, with the reason in the log, when it cannot.
    bool listen(const QString &path);

signals:
    void peerConnected();
    void messageReceived(const QByteArray &message);

private:
    struct Peer;

    bool bindOwnerOnly(const QByteArray &path);
    bool failListening(const QString &path);
    void closeListener();
    void acceptPeer();
    void acceptFailed(int error);
    void addPeer(UniqueFd fd);
    void readPeer(Peer *peer);
    void deliver(Peer *peer);
    bool acknowledge(Peer *peer);
    void dropPeer(Peer *peer);

    UniqueFd m_fd;
    QByteArray m_path;
    QSocketNotifier *m_notifier = nullptr;
    QList<Peer *> m_peers; // oldest first
    bool m_outOfDescriptors = false; // said once until a connection is taken again
};

// A second start's end: connects to the running instance and sends it
// messages, each answered by "\n". Every call blocks, bounded by its time-out.
class InstanceClient
{
public:
    // One attempt; false when nobody listens at `path` or the listener's
    // queue stayed full for timeoutMs.
    bool connectTo(const QString &path, int timeoutMs);
    // False once the other end was found closed.
    bool isConnected() const { return m_fd.isValid(); }
    // Sends `message` (at most InstanceServer::MaxMessage bytes) and waits
    // for its answer, both within timeoutMs.
    bool send(const QByteArray &message, int timeoutMs);

private:
    bool sendAll(const QByteArray &message, const QDeadlineTimer &deadline);
    bool awaitAnswer(const QDeadlineTimer &deadline);
    bool failed(int error);

    UniqueFd m_fd;
};
