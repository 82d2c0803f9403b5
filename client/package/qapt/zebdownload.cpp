#include "client/package/qapt/zebdownload.h"

#include "client/database/packagename.h"
#include "client/package/qapt/backend.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/cachesethelperaptget.h"
#include "client/package/qapt/qapterror.h"

#include <apt-pkg/acquire-item.h>
#include <apt-pkg/acquire.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>
#include <apt-pkg/fileutl.h>
#include <apt-pkg/hashes.h>
#include <apt-pkg/indexfile.h>
#include <apt-pkg/pkgrecords.h>
#include <apt-pkg/sourcelist.h>
#include <apt-pkg/strutl.h>

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

namespace QApt {

namespace {

QMutex &downloadDirMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &downloadDirStorage()
{
    static QString dir;
    return dir;
}

QString fromStd(const std::string &text) { return QString::fromStdString(text); }

// Fetchers kept between downloads. A new fetcher starts each download method
// once just to ask for its capabilities (and waits for it to end) before it
// starts it again for the fetch; a kept one knows them already.
class FetcherPool
{
public:
    std::unique_ptr<pkgAcquire> take(pkgAcquireStatus *progress)
    {
        QMutexLocker locker(&m_mutex);
        if (m_idle.empty())
            return std::unique_ptr<pkgAcquire>(new pkgAcquire(progress));
        std::unique_ptr<pkgAcquire> fetcher = std::move(m_idle.back());
        m_idle.pop_back();
        fetcher->SetLog(progress);
        return fetcher;
    }

    void giveBack(std::unique_ptr<pkgAcquire> fetcher)
    {
        // Drops the items and the queues; what the methods can do stays.
        fetcher->Shutdown();
        fetcher->SetLog(nullptr);
        QMutexLocker locker(&m_mutex);
        if (m_idle.size() < MaxIdle)
            m_idle.push_back(std::move(fetcher));
    }

private:
    static constexpr size_t MaxIdle = 8;
    QMutex m_mutex;
    std::vector<std::unique_ptr<pkgAcquire>> m_idle;
};

FetcherPool &fetcherPool()
{
    // Never destroyed: a fetcher outliving libapt's globals at exit would
    // touch them in its destructor.
    static FetcherPool *pool = new FetcherPool;
    return *pool;
}

// A fetcher of the pool for the lifetime of one download.
class FetcherLease
{
public:
    explicit FetcherLease(pkgAcquireStatus *progress) : m_fetcher(fetcherPool().take(progress)) {}
    ~FetcherLease() { fetcherPool().giveBack(std::move(m_fetcher)); }
    pkgAcquire &get() { return *m_fetcher; }

private:
    std::unique_ptr<pkgAcquire> m_fetcher;
};

// A package file that keeps the date the server gives it. A resumed fetch
// names its partial file's date in If-Range and gets only the rest when that
// is the server's date; apt's download method dates the partial so when it
// is stopped, but not always (it may end on its own first).
class DatedFile : public pkgAcqFile
{
public:
    using pkgAcqFile::pkgAcqFile;

    void Start(std::string const &message, unsigned long long const size) override
    {
        pkgAcqFile::Start(message, size);
        time_t date = 0;
        if (RFC1123StrToTime(LookupTag(message, "Last-Modified"), date))
            serverDate = date;
    }

    time_t serverDate = 0;
};

} // namespace

Zebdownload::Zebdownload(const QString &pkgName)
    : m_pkgName(pkgName.toUtf8())
    , m_progress(m_pkgName)
{
}

Zebdownload::~Zebdownload() = default; // the cache file closes itself

void Zebdownload::setBackend(Backend *backend) { m_backend = backend; }

void Zebdownload::setDownloadDir(const QString &dir)
{
    QMutexLocker locker(&downloadDirMutex());
    downloadDirStorage() = dir;
}

QString Zebdownload::downloadDir()
{
    QMutexLocker locker(&downloadDirMutex());
    if (downloadDirStorage().isEmpty())
        return QDir::homePath() + QStringLiteral("/.zebpkg");
    return downloadDirStorage();
}

QString Zebdownload::savePath(const QString &pkgName)
{
    if (!isValidPackageName(pkgName))
        return QString();
    return QStringLiteral("%1/%2/").arg(downloadDir(), pkgName);
}

void Zebdownload::setOutcomeGate(const OutcomeGate &gate) { m_gate = gate; }

void Zebdownload::setEndHook(const EndHook &hook) { m_endHook = hook; }

void Zebdownload::cancel() { m_progress.cancel(); }

bool Zebdownload::isCancelled() const { return m_progress.isCancelled(); }

void Zebdownload::run()
{
    m_result = download(m_pkgName.constData());
    if (m_result == Cancelled)
        datePartialFiles();
    report();
    if (m_endHook)
        m_endHook(this);
}

// Tells the backend the outcome of a download that is still wanted.
void Zebdownload::report()
{
    const int result = m_result;
    const QString name = packageName();
    if (result == Cancelled) {
        qDebug() << "download cancelled:" << name;
        return;
    }
    if (!claimOutcome()) {
        qDebug() << "download of" << name << "ended after it was cancelled or replaced, "
                                             "its outcome is dropped";
        return;
    }
    if (m_backend == nullptr) {
        qWarning() << "download of" << name << "has no backend to report to";
        return;
    }
    if (result == Finished)
        emit m_backend->downloadFinished(name);
    else
        emit m_backend->error(name, static_cast<QAptError>(m_errorCode), m_errorText);
}

bool Zebdownload::claimOutcome()
{
    if (m_gate)
        return m_gate(this);
    if (isCancelled())
        return false;
    if (m_result == Failed)
        discardFiles();
    return true;
}

void Zebdownload::datePartialFiles()
{
    for (auto it = m_serverDates.cbegin(); it != m_serverDates.cend(); ++it) {
        const QByteArray path = QFile::encodeName(it.key());
        struct utimbuf times = {it.value(), it.value()};
        if (!QFileInfo::exists(it.key()))
            continue;
        if (utime(path.constData(), &times) != 0)
            qWarning() << "could not date the partial file" << it.key();
        else
            qDebug() << "partial file dated as the server dates it:" << it.key();
    }
}

void Zebdownload::discardFiles()
{
    for (const QString &file : qAsConst(m_files)) {
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".FAILED"));
    }
    const QString dir = savePath(packageName());
    if (!dir.isEmpty())
        QDir().rmdir(dir);
}

int Zebdownload::fail(int code, const QString &text)
{
    m_errorCode = code;
    m_errorText = text;
    return Failed;
}

// A command of the package script holds the cache mutex until it is done
// (at most the command time-out), so the wait ends a minute after that at
// the latest, or as soon as the download is cancelled.
bool Zebdownload::openCache()
{
    const QDeadlineTimer deadline(qint64(Backend::commandTimeout()) + 60000);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (m_cacheFile.open(false, deadline, [this] { return isCancelled(); }))
            return true;
        m_cacheFile.close();
        _error->Discard();
        if (m_cacheFile.gaveUpWaiting())
            return false;
        if (attempt < 3)
            QThread::msleep(50);
    }
    return false;
}

int Zebdownload::download(const char *pkgName)
{
    m_errorCode = 0;
    m_errorText.clear();
    m_fetchProblems.clear();
    m_files.clear();
    m_serverDates.clear();
    const QString name = QString::fromUtf8(pkgName);
    // The name becomes a directory below the user's home: only a well-formed
    // package name may do that (it could not name a package otherwise).
    if (!isValidPackageName(name)) {
        qWarning() << "download refused, not a valid package name:" << name;
        return fail(MarkingFailed, QStringLiteral("invalid package name"));
    }
    if (isCancelled())
        return Cancelled;
    // Errors left by an earlier download on this pool thread would fail the
    // cache opening once for nothing.
    _error->Discard();

    if (!openCache()) {
        if (isCancelled())
            return Cancelled;
        qWarning() << "open cache file failed, error:" << name;
        return fail(CacheOpenFailed, m_cacheFile.gaveUpWaiting()
                                         ? QStringLiteral("the package cache stayed busy")
                                         : QString());
    }
    if (!m_cacheFile.checkDeps(true))
        return fail(DependencyCheckFailed);

    VersionSetsByModifier versets;
    if (!markInstall(pkgName, versets, m_cacheFile))
        return fail(MarkingFailed);
    if (isCancelled())
        return Cancelled;

    const QString dir = savePath(name);
    qDebug() << "~~~ Save path" << downloadDir() << name << dir;
    const QFileInfo dirInfo(dir);
    if (!dirInfo.isDir() && (dirInfo.exists() || !QDir().mkpath(dir))) {
        qDebug() << "Create Save path failed ,please check free space !";
        return fail(SavePathFailed);
    }

    FetcherLease lease(&m_progress);
    pkgAcquire &fetcher = lease.get();
    pkgRecords records(*m_cacheFile.GetPkgCache());
    pkgDepCache &depCache = *m_cacheFile.GetDepCache();
    const std::string destDir = QDir::cleanPath(dir).toStdString();
    for (pkgCache::PkgIterator pkg = depCache.PkgBegin(); !pkg.end(); ++pkg) {
        if (depCache[pkg].Install())
            fetchPackage(fetcher, records, pkg, destDir);
    }
    if (!m_fetchProblems.isEmpty()) {
        for (const QString &problem : qAsConst(m_fetchProblems))
            qWarning().noquote() << "download of" << name << "failed:" << problem;
        return fail(DownloadFailed, m_fetchProblems.join(QLatin1Char('\n')));
    }
    if (isCancelled())
        return Cancelled;

    const unsigned long long needed = fetcher.FetchNeeded();
    if (needed != 0 && needed != fetcher.PartialPresent())
        return runFetcher(fetcher);
    qDebug() << "download of" << name << "needs no fetch, every file is present";
    return Finished;
}

std::string Zebdownload::archiveFileName(pkgCache::VerIterator const &ver,
                                         const std::string &recordFileName)
{
    return QuoteString(ver.ParentPkg().Name(), "_:") + '_' + QuoteString(ver.VerStr(), "_:") + '_'
        + QuoteString(ver.Arch(), "_:.") + '.' + flExtension(recordFileName);
}

bool Zebdownload::fetchPackage(pkgAcquire &fetcher, pkgRecords &records,
                               pkgCache::PkgIterator const &pkg, const std::string &dir)
{
    pkgDepCache &depCache = *m_cacheFile.GetDepCache();
    const std::string fullName = pkg.FullName(true);
    qDebug().noquote() << ",pkg:" << fromStd(fullName) << ";Dir:" << fromStd(dir);
    // The version the selection marked, which is the one to be installed.
    const pkgCache::VerIterator ver = depCache[pkg].InstVerIter(depCache);
    if (ver.end())
        return false;

    pkgCache::VerFileIterator verFile = ver.FileList();
    for (; !verFile.end(); ++verFile) {
        if ((verFile.File()->Flags & pkgCache::Flag::NotSource) == 0)
            break;
    }
    if (verFile.end())
        verFile = ver.FileList();
    if (verFile.end()) {
        _error->Error("Can not find VerFile for %s in version %s", fullName.c_str(), ver.VerStr());
        m_fetchProblems << QStringLiteral("no package file for %1 %2")
                               .arg(fromStd(fullName), QString::fromUtf8(ver.VerStr()));
        return false;
    }
    pkgIndexFile *index = nullptr;
    if (!m_cacheFile.GetSourceList()->FindIndex(verFile.File(), index) || index == nullptr) {
        _error->Error("Can't find a source to download version '%s' of '%s' ", ver.VerStr(),
                      fullName.c_str());
        m_fetchProblems << QStringLiteral("no source to download %1 %2 from")
                               .arg(fromStd(fullName), QString::fromUtf8(ver.VerStr()));
        return false;
    }
    // libapt fetches single files from unsigned repositories without a word;
    // apt itself would refuse them.
    if (!index->IsTrusted()) {
        _error->Error("The package %s %s comes from a repository that is not trusted",
                      fullName.c_str(), ver.VerStr());
        m_fetchProblems << QStringLiteral("%1 %2 comes from a repository that is not signed "
                                          "and not marked trusted; not downloaded")
                               .arg(fromStd(fullName), QString::fromUtf8(ver.VerStr()));
        return false;
    }

    pkgRecords::Parser &record = records.Lookup(verFile);
    const HashStringList hashes = record.Hashes();
    const std::string uri = index->ArchiveURI(record.FileName());
    const std::string fileName = dir + '/' + archiveFileName(ver, record.FileName());
    // A complete file from an earlier run is used without fetching; it must
    // be the file the repository lists, or it goes.
    struct stat st;
    if (stat(fileName.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) == ver->Size
        && !hashes.VerifyFile(fileName)) {
        qWarning().noquote() << "removing" << fromStd(fileName)
                             << "whose checksum does not match the repository";
        RemoveFile("Zebdownload", fileName);
    }
    std::string description;
    strprintf(description, "Downloading %s %s", pkg.Name(), ver.VerStr());
    qDebug().noquote() << "download file" << fromStd(fullName) << fromStd(uri) << fromStd(fileName);
    m_files << QString::fromStdString(fileName);
    new DatedFile(&fetcher, uri, hashes, ver->Size, description, pkg.Name(), dir, fileName);
    return true;
}

int Zebdownload::runFetcher(pkgAcquire &fetcher)
{
    const pkgAcquire::RunResult result = fetcher.Run(500000);
    if (result == pkgAcquire::Failed) {
        qWarning() << "fetch run failed:" << packageName();
        return Failed;
    }
    if (result == pkgAcquire::Cancelled && !m_progress.tooSlow()) {
        keepServerDates(fetcher);
        return Cancelled;
    }
    const int outcome = reportUnfinished(fetcher);
    if (result == pkgAcquire::Cancelled) {
        const TransferRateFloor &floor = m_progress.rateFloor();
        return fail(DownloadFailed, QStringLiteral("download slower than %1 bytes/s over %2 ms")
                                        .arg(floor.bytesPerSecond())
                                        .arg(floor.windowMs()));
    }
    return outcome;
}

void Zebdownload::keepServerDates(pkgAcquire &fetcher)
{
    for (pkgAcquire::ItemIterator item = fetcher.ItemsBegin(); item != fetcher.ItemsEnd(); ++item) {
        const auto *file = dynamic_cast<DatedFile *>(*item);
        if (file != nullptr && file->serverDate != 0 && !file->Complete)
            m_serverDates.insert(QString::fromStdString(file->DestFile), file->serverDate);
    }
}

int Zebdownload::reportUnfinished(pkgAcquire &fetcher)
{
    bool failed = false;
    for (pkgAcquire::ItemIterator item = fetcher.ItemsBegin(); item != fetcher.ItemsEnd(); ++item) {
        if ((*item)->Status == pkgAcquire::Item::StatDone && (*item)->Complete)
            continue;
        ::URI uri((*item)->DescURI());
        uri.User.clear();
        uri.Password.clear();
        const std::string plainUri = uri;
        _error->Error("Failed to fetch %s  %s\n", plainUri.c_str(), (*item)->ErrorText.c_str());
        qWarning().noquote() << "Failed to fetch" << fromStd(plainUri)
                             << fromStd((*item)->ErrorText);
        // The first item's cause is the task's.
        if (!failed)
            m_errorText = fromStd((*item)->ErrorText);
        failed = true;
        m_errorCode = DownloadFailed;
    }
    return failed ? Failed : Finished;
}

} // namespace QApt
