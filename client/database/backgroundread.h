#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

// Reads of the local store database for objects of the GUI thread. Any local
// user can hold the database lock file, and the window must never wait for
// it: the read runs on the database reading thread instead, and its result
// comes back to the GUI thread later.
//
// The requests run one after the other in the order they were made, so a
// later request of a page never overtakes an earlier one. A read in which an
// operation gave up waiting for the lock is logged and run again, for as long
// as it takes; the process's end stops it (the result is then dropped).
namespace BackgroundRead {

using Delivery = std::function<void()>;
using Attempt = std::function<Delivery()>;

// Type-free core of start(): runs `attempt` until no lock wait of it gave up,
// then queues its delivery to the GUI thread, run only while `receiver`
// still exists.
void startAttempt(QObject *receiver, const QString &what, Attempt attempt);

// Runs `read()` on the reading thread and calls `done(result)` on the GUI
// thread, unless `receiver` (an object of the GUI thread) has been deleted by
// then. `what` names the data in the log while the lock is held elsewhere.
// Call from the GUI thread.
template <typename Read, typename Done>
void start(QObject *receiver, const QString &what, Read read, Done done)
{
    startAttempt(receiver, what, [read, done]() mutable -> Delivery {
        auto result = read();
        return [done, result]() mutable { done(result); };
    });
}

// True once the process has begun to end: a read that loops for reasons of
// its own stops then.
bool stopping();

} // namespace BackgroundRead
