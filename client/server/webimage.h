#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct FetchAnswer;

// Downloads pictures by URL for the widget that owns it, through the network
// backend (networkbackend.h). Every instance shares one network manager
// whose disk cache (net/picturecache.h: at most 52428800 bytes, in the
// writable cache location) serves pictures again as
// the HTTP caching rules allow; each download is limited to 5000 ms and
// 16 MiB. Only a picture the picture budget accepts (picturebudget.h: its
// format, declared size and structure, checked on a picture worker rather
// than this thread) is handed on and cached, a little later, off this
// thread; any other body fails with UnknownContentError (299), so nobody
// decodes it, and is never cached. Every get() ends in exactly one of the two signals,
// unless the WebImage is destroyed first or the program's window closes
// first (NetworkBackend::dropAllPictures, ThreadEnds::beginEnd).
class WebImage : public QObject
{
    Q_OBJECT
public:
    explicit WebImage(QObject *parent = nullptr);

    void get(const QString &url);

signals:
    // The URL is the reply's, which may be spelled differently from the
    // string given to get() (percent-encoding, for example).
    void sigFinished(QString url, QByteArray response);
    // ecode: QNetworkReply::NetworkError (5 after the time or size limit).
    void sigFailed(QString url, int ecode);

private:
    void answer(const FetchAnswer &answer);
    void judged(const FetchAnswer &fetched, const QString &refused);
    void refuse(const QString &url, const QString &why);
};
