#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// The kernel's lock table (/proc/locks), looked at only for the lines that
// name one file. Any user can fill the table with locks of their own, and
// the kernel hands it out a page per read, walking it from its start each
// time, so a whole read of a full table takes seconds: a look stops after
// MaxBytes or MaxMs, and then tells that it saw only part of the table.
namespace LockTable {

constexpr qint64 MaxBytes = 4 * 1024 * 1024;
constexpr int MaxMs = 100;

struct Holders
{
    // Processes holding a lock on the file, as the table names them (0 or
    // -1 for a holder the table cannot name); waiters are left out.
    QList<qint64> pids;
    // False when the table could not be read to its end: a holder may then
    // be missing from pids.
    bool complete = false;
};

// The table's name for a file: "<major>:<minor>:<inode>", the device
// numbers in hex of at least two digits.
QByteArray fileId(dev_t device, ino_t inode);

// The holders of locks on the file `id` names, read from the table at
// `tablePath` within `maxBytes` and `maxMs`.
Holders holdersOf(const QString &tablePath, const QByteArray &id, qint64 maxBytes = MaxBytes,
                  int maxMs = MaxMs);

} // namespace LockTable
