#pragma once

#include "client/package/qapt/zebpkgcachefile.h"
#include "client/package/qapt/zebpkgprogress.h"

#include <QByteArray>
#include <QHash>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include <apt-pkg/pkgcache.h>

#include <functional>
#include <string>

class pkgAcquire;
class pkgRecords;

namespace QApt {

class Backend;

// Downloads one package and every package it newly needs into the package's
// own directory below the download directory, as the desktop user. One
// runnable per install, run on a pool thread; the pool deletes it.
//
// Outcome through the Backend's signals: downloadFinished, or error with a
// QAptError code. A cancelled download reports nothing. A fetch whose rate
// stays below the floor of TransferRateFloor fails with DownloadFailed.
//
// A failure that is reported leaves no file behind (discardFiles); a
// cancelled download (also a pause) keeps its partial files to resume from.
class Zebdownload : public QRunnable
{
public:
    enum Result { Finished = 0, Failed = 1, Cancelled = 2 };

    explicit Zebdownload(const QString &pkgName);
    ~Zebdownload() override;
    Zebdownload(const Zebdownload &) = delete;
    Zebdownload &operator=(const Zebdownload &) = delete;

    void setBackend(Backend *backend);

    // The directory below which each package gets its own subdirectory
    // (default: ".zebpkg" in the home directory).
    static void setDownloadDir(const QString &dir);
    static QString downloadDir();
    // "<download dir>/<package>/": only for a valid package name, else "".
    static QString savePath(const QString &pkgName);

    // Decides, once the download has ended, whether its outcome is still
    // wanted (the engine answers false for a download that was cancelled or
    // replaced by a newer one of the same package). Without a gate only the
    // cancel flag counts. A gate that claims a failure calls discardFiles()
    // before anyone may start another download of the package.
    using OutcomeGate = std::function<bool(Zebdownload *)>;
    void setOutcomeGate(const OutcomeGate &gate);
    // Called last in run(), whatever the outcome: by then the fetch has
    // stopped its download methods, so the partial files are closed and
    // dated, and nothing of this download writes to them again.
    using EndHook = std::function<void(Zebdownload *)>;
    void setEndHook(const EndHook &hook);

    // Any thread. A fetch stops at its next progress pulse; a download that
    // has not reached its fetch yet stops before it.
    void cancel();
    bool isCancelled() const;

    QString packageName() const { return QString::fromUtf8(m_pkgName); }
    int result() const { return m_result; }
    int errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }

    void run() override;
    // Finished, Failed (errorCode set; 0 for a fetch run that failed as a
    // whole) or Cancelled.
    int download(const char *pkgName);
    // Removes every file the last download() fetched or meant to fetch
    // (complete, partial, and those apt renamed to ".FAILED"), and the
    // package's directory when that leaves it empty.
    void discardFiles();

    // apt's own name for the archive file of a version ("name_1%3a2.0_amd64.deb"),
    // so that apt reuses the file once it lies in its archive directory.
    static std::string archiveFileName(pkgCache::VerIterator const &ver,
                                       const std::string &recordFileName);

private:
    bool openCache();
    bool fetchPackage(pkgAcquire &fetcher, pkgRecords &records, pkgCache::PkgIterator const &pkg,
                      const std::string &dir);
    int runFetcher(pkgAcquire &fetcher);
    int reportUnfinished(pkgAcquire &fetcher);
    // A stopped fetch's partial files get the date the server gave them,
    // once the fetch's download methods have ended and write no more.
    void keepServerDates(pkgAcquire &fetcher);
    void datePartialFiles();
    int fail(int code, const QString &text = QString());
    bool claimOutcome();
    void report();

    Backend *m_backend = nullptr;
    QByteArray m_pkgName;
    ZebpkgProgress m_progress;
    ZebpkgCacheFile m_cacheFile;
    int m_result = Cancelled;
    int m_errorCode = 0;
    QString m_errorText;
    QStringList m_fetchProblems;
    QStringList m_files; // the files of the last download's items
    QHash<QString, time_t> m_serverDates; // partial file -> the server's date
    OutcomeGate m_gate;
    EndHook m_endHook;
};

} // namespace QApt
