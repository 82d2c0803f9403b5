#pragma once
// What the threads of this process are doing, as the kernel shows it in
// /proc: lets a test see that a thread has reached a wait without a hook in
// the code under test.
#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace ThreadState {

// The calling thread's id.
pid_t currentId();
// The threads whose name (at most 15 bytes; a QThread takes its object's
// name or else its class name) is `name`.
QList<pid_t> named(const QByteArray &name);
// Whether the thread sleeps (blocked in the kernel).
bool isSleeping(pid_t tid);
// Whether it sleeps in a wait for a mutex or a wait condition (a futex).
bool waitsOnLock(pid_t tid);

} // namespace ThreadState
