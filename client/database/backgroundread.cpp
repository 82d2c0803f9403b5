#include "client/database/backgroundread.h"

#include "client/common/threadends.h"
#include "client/database/connection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <atomic>

namespace {

// A pause between two tries, so that a zero lock wait does not spin.
const int kRetryPauseMs = 50;
// How long the end of the application waits for the running try.
const int kEndWaitMs = 10000;

std::atomic<bool> g_stopping{false};

// One thread, so that requests run in the order asked. It is kept: its open
// connections spare every read the reopening of the database files. At the
// end of the application the reading thread finishes its current try (at
// most one lock wait), then drops what is left.
ThreadEnds::EndingPool *readingThread()
{
    static auto *pool = new ThreadEnds::EndingPool("of background reads", 1, -1, kEndWaitMs,
                                                   [] { g_stopping = true; });
    return pool;
}

// Tries `attempt` until none of its operations gave up on the lock; an
// empty delivery when the process ends first.
BackgroundRead::Delivery readThrough(const QString &what, const BackgroundRead::Attempt &attempt)
{
    while (!g_stopping) {
        const quint64 giveUpsBefore = operationLockGiveUps();
        BackgroundRead::Delivery delivery = attempt();
        if (operationLockGiveUps() == giveUpsBefore)
            return delivery;
        qWarning().noquote() << what << "not read yet: the database lock is held elsewhere; trying again";
        QThread::msleep(kRetryPauseMs);
    }
    return {};
}

} // namespace

namespace BackgroundRead {

void startAttempt(QObject *receiver, const QString &what, Attempt attempt)
{
    if (g_stopping)
        return;
    // Made and only ever tested on the GUI thread, where the receiver dies.
    QPointer<QObject> guard(receiver);
    readingThread()->start([guard, what, attempt] {
        const Delivery delivery = readThrough(what, attempt);
        if (!delivery || g_stopping)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, delivery] {
                if (guard && !g_stopping)
                    delivery();
            },
            Qt::QueuedConnection);
    });
}

bool stopping()
{
    return g_stopping;
}

} // namespace BackgroundRead
