#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

class HandlerMeter;
class SingleApplicationPrivate;

// The client's application object. At construction it decides whether this
// process is the machine's one instance (it holds the instance lock and
// listens on a local socket) or a second start (it connects to the running
// instance, which raises its window, and the start-up then exits with 1).
// It also turns the window manager's close request for the main frame into
// aboutToCloseWindow(), so the main window can ask before closing.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    SingleApplication(int &argc, char **argv, const QString &extraKey = QString(),
                      int timeout = 1000);
    ~SingleApplication() override;

    bool isSecondary() const;
    // Secondary only: whether the primary answered, so its window came to
    // the front.
    bool reachedPrimary() const;
    // The user id of the process holding this instance's lock (or the lock
    // of `key`); -1 when nobody holds it or the holder cannot be told.
    qint64 lockHolderUid() const;
    static qint64 lockHolderUid(const QString &key);
    // Secondary only: sends `message` to the primary and waits up to timeout
    // ms for its acknowledgement. False in the primary.
    bool sendMessage(const QByteArray &message, int timeout);

    // "<base name of the program>-<checksum in hex>[-<extraKey>]"
    static QString genBlockServerName(const QString &appName, const QString &extraKey);
    // The instance lock file of a key: /var/run/lock/<key>.lock (through the
    // system root), and the per-user directory the local socket lives in.
    static QString lockFilePath(const QString &key);
    static QString socketDirectory();

    bool notify(QObject *receiver, QEvent *event) override;

signals:
    void instanceStarted();
    void receivedMessage(QByteArray message);
    void aboutToCloseWindow();

private:
    bool deliver(QObject *receiver, QEvent *event);

    friend class SingleApplicationPrivate;
    SingleApplicationPrivate *d;
    bool m_sessionClosing = false;
    // Set when ZUZUZOZO_HANDLER_LOG names a file (load tests).
    HandlerMeter *m_meter = nullptr;
};
