#pragma once

#include "client/package/qapt/qapterror.h"

#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

namespace QApt {

class AptWorkerPrivate;
class Backend;

// The package engine: the client's only way to act on packages. An install
// downloads the package and what it newly needs in a pool of download
// threads, then has the package script install it; a removal or an upgrade
// goes to the package script at once. A process-wide singleton, made on any
// thread and handed to the GUI thread (handTo); every signal is delivered
// there.
class AptWorker : public QObject
{
    Q_OBJECT
public:
    static AptWorker *instance();
    // Ends the instance, if there is one: its downloads are cancelled and
    // its threads joined, each within a bound, and it is deleted unless a
    // thread is left running. Also done when the application ends (a stop
    // of ThreadEnds) and by the engine that uses it.
    static void endInstance();
    ~AptWorker() override;

    // Initialises libapt and sets the download directory and the number of
    // parallel downloads. Only the first call whose libapt initialisation
    // succeeds counts; later calls change nothing. Returns true.
    bool init(const QString &downloadDir, int maxThreads);

    void install(const QString &pkgName);
    // Removes the package and exactly the packages `others` with it.
    void remove(const QString &pkgName, const QStringList &others = QStringList());
    void upgrade(const QString &pkgName);
    // Stops the package's download (also used for a pause); a download that
    // ends after this reports nothing. A later install of the package waits,
    // off the GUI thread, until the stopped download has ended, so that it
    // goes on from the partial file that one left.
    void cancel(const QString &pkgName);

    // Take and release the cache mutex (blocking), around a cache repair.
    void lockCache();
    void unlockCache();

    // Moves the worker, with what it owns that lives on its thread, to
    // `owner`; the reports of the making still to be told are told there.
    // Only on the thread that made the worker, and before that thread's own
    // event loop runs its events; elsewhere nothing moves.
    void handTo(QThread *owner);

    Backend *backend() const;
    // Number of downloads registered (running, waiting for a pool thread, or
    // waiting for a stopped download of their package to end).
    int downloadCount() const;

Q_SIGNALS:
    void error(const QString &pkgName, QApt::QAptError err, const QString &errMsg);
    void downloadFinished(const QString &pkgName);
    void installFinished(const QString &pkgName);
    void removeFinished(const QString &pkgName);
    void upgradeFinished(const QString &pkgName);
    // Relayed from the Backend, before the verdict of the same command.
    void removalChecked(const QString &pkgName, const QStringList &gone, const QStringList &broken);
    void installedAlong(const QString &pkgName, const QStringList &along);
    void processProgress(const QString &pkgName, double percent);
    void downloadProgress(const QString &pkgName, qulonglong cps, qulonglong currentBytes,
                          qulonglong totalBytes, double percent);

private:
    explicit AptWorker(QObject *parent = nullptr);
    QScopedPointer<AptWorkerPrivate> d;
    friend class AptWorkerPrivate;
};

} // namespace QApt
