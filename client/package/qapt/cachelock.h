#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <functional>

namespace QApt {

// The cache mutex: held while the shared apt cache of the downloads is
// checked and, when its files changed, built anew; by the Backend from writing a package-script command until that
// command is finished, and around the repair of a broken package cache. Not
// recursive: a holder takes and releases it on one thread.
extern QMutex ReadCacheFile_mutex;

// Takes the cache mutex. Its holder may keep it for as long as a package
// command runs, so the wait looks up every 100 ms whether it is still
// wanted: false, without the mutex, once `stopped` answers true or the
// deadline has passed.
bool lockCacheUnlessStopped(const std::function<bool()> &stopped,
                            QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// Download progress hook: (package name in UTF-8, bytes per second, current
// bytes, total bytes, percent). Empty until the engine sets it.
using ProgressHook = std::function<void(const QByteArray &pkgName, qulonglong cps,
                                        qulonglong currentBytes, qulonglong totalBytes,
                                        double percent)>;

void setProgressHook(const ProgressHook &hook);
// Calls the hook when one is set; returns whether it was called.
bool callProgressHook(const QByteArray &pkgName, qulonglong cps, qulonglong currentBytes,
                      qulonglong totalBytes, double percent);

} // namespace QApt
