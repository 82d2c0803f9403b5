#pragma once

#include "client/server/networkbackend.h"

#include <QObject>

class QNetworkAccessManager;

// The network backend over QtNetwork: the network module's root object, and
// what programs that link QtNetwork anyway install themselves.
class QtNetworkBackend : public QObject, public NetworkBackend
{
    Q_OBJECT
    Q_INTERFACES(NetworkBackend)
public:
    // The picture cache's size, in the writable cache location.
    static const qint64 kPictureCacheBytes = 52428800;

    void send(const HttpRequest &request) override;
    QObject *fetch(const FetchRequest &request, QObject *context,
                   std::function<void(const FetchAnswer &)> done) override;
    void keepPicture(const QUrl &url, const QByteArray &accepted) override;
    void dropPictures() override;
    bool heartbeat(const QString &address, quint16 port) override;
    bool answers(const QString &url) override;
    void prepare() override;

    // The process's picture manager, made by the first picture fetch (on its
    // thread) and never destroyed: pictures are fetched until the process
    // ends. Its cache is a PictureCache.
    static QNetworkAccessManager *pictureManager();
    // Waits at most `waitMs` until the pictures' bodies being copied off
    // the fetching thread are copied and their answers on their way; whether
    // they are.
    static bool waitForBodyCopies(int waitMs);
};
