#pragma once
// Tells a test when the REST requests of the process have ended: the
// network backend in use, wrapped so that every request sent through it is
// numbered and counts as ended once its success or failure handler has run
// (on the sender's thread, as the code under test sees it). A test that has
// to show that a late reply changes nothing waits for that reply's end here
// instead of for a guessed time.
//
// Header only: a suite that includes it links the server layer anyway.
#include "client/server/networkbackend.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

class RequestTally : public NetworkBackend
{
public:
    // The tally, installed in front of the backend in use on the first call;
    // it stays installed until the process ends.
    static RequestTally &installed()
    {
        static RequestTally *tally = [] {
            auto *t = new RequestTally(NetworkBackend::instance());
            NetworkBackend::install(t);
            return t;
        }();
        return *tally;
    }

    // The number of requests sent so far: a mark to count from.
    quint64 mark() const
    {
        QMutexLocker locker(&m_mutex);
        return m_sent;
    }
    quint64 sentSince(quint64 mark) const
    {
        QMutexLocker locker(&m_mutex);
        return m_sent - mark;
    }
    // Requests sent after the mark whose handler has not run yet.
    int pendingSince(quint64 mark) const
    {
        QMutexLocker locker(&m_mutex);
        int pending = 0;
        for (quint64 id : m_pending)
            pending += id > mark ? 1 : 0;
        return pending;
    }
    // At least `count` requests sent after the mark, and every one ended.
    bool endedSince(quint64 mark, quint64 count = 1) const
    {
        return sentSince(mark) >= count && pendingSince(mark) == 0;
    }

    void send(const HttpRequest &request) override
    {
        quint64 id;
        {
            QMutexLocker locker(&m_mutex);
            id = ++m_sent;
            m_pending.insert(id);
        }
        HttpRequest counted = request;
        counted.onSuccess = [this, id, handler = request.onSuccess](const QString &text) {
            if (handler)
                handler(text);
            ended(id);
        };
        counted.onFail = [this, id, handler = request.onFail](const QString &text, int code) {
            if (handler)
                handler(text, code);
            ended(id);
        };
        m_inner->send(counted);
    }
    QObject *fetch(const FetchRequest &request, QObject *context,
                   std::function<void(const FetchAnswer &)> done) override
    {
        return m_inner->fetch(request, context, std::move(done));
    }
    void keepPicture(const QUrl &url, const QByteArray &accepted) override { m_inner->keepPicture(url, accepted); }
    void dropPictures() override { m_inner->dropPictures(); }
    bool heartbeat(const QString &address, quint16 port) override { return m_inner->heartbeat(address, port); }
    bool answers(const QString &url) override { return m_inner->answers(url); }

private:
    explicit RequestTally(NetworkBackend *inner) : m_inner(inner) {}
    void ended(quint64 id)
    {
        QMutexLocker locker(&m_mutex);
        m_pending.remove(id);
    }

    NetworkBackend *m_inner;
    mutable QMutex m_mutex;
    quint64 m_sent = 0;
    QSet<quint64> m_pending;
};
