/*
 * Passes the state of an apt fetch to the engine's progress hook at its pulses and ends the fetch
 * by returning false, on a cancel or when the rate stays too low. The rate check compares the
 * bytes gained since the oldest sample it keeps with what the floor asks for that time. Each fetch
 * run starts with fresh samples and a fresh clock, while a cancel outlasts it.
 */
#include "client/package/qapt/zebpkgprogress.h"

#include "client/package/qapt/cachelock.h"

#include <apt-pkg/acquire-item.h>
#include <apt-pkg/acquire-worker.h>

#include <QDebug>
#include <QString>

namespace QApt {

namespace {

qint64 positiveFromEnvironment(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    // Unset, non-numeric, zero and negative values give the fallback, so the window and the floor
    // stay above zero.
    return ok && value > 0 ? value : fallback;
}

} // namespace

TransferRateFloor::TransferRateFloor(qint64 windowMs, qulonglong bytesPerSecond)
    : m_windowMs(windowMs)
    , m_bytesPerSecond(bytesPerSecond)
{
}

TransferRateFloor TransferRateFloor::fromEnvironment()
{
    return TransferRateFloor(positiveFromEnvironment("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS", 60000),
                             positiveFromEnvironment("ZUZUZOZO_TEST_DOWNLOAD_FLOOR_BPS", 1024));
}

void TransferRateFloor::restart()
{
    m_samples.clear();
}

bool TransferRateFloor::tooSlow(qint64 nowMs, qulonglong bytes)
{
    // Fewer bytes than before: a retry started a file over.
    if (!m_samples.empty() && bytes < m_samples.back().bytes)
        m_samples.clear();
    if (m_samples.empty() || nowMs - m_samples.back().ms >= MinSampleGapMs)
        m_samples.push_back({nowMs, bytes});
    const qint64 windowStart = nowMs - m_windowMs;
    // Leaves in front the newest sample that is at least a window old: with a 60000 ms window at
    // 60300 ms, samples at 0, 200 and 400 lose the first, and 200 becomes the base.
    while (m_samples.size() > 1 && m_samples[1].ms <= windowStart)
        m_samples.pop_front();
    const Sample &base = m_samples.front();
    if (base.ms > windowStart)
        return false; // less than a window so far
    // In that case 60100 ms at 1024 bytes/s ask for 61542 bytes, and 61541 count as too slow. The
    // subtraction below cannot wrap, since a falling count has cleared the samples.
    const qulonglong expected = m_bytesPerSecond * qulonglong(nowMs - base.ms) / 1000;
    return bytes - base.bytes < expected;
}

ZebpkgProgress::ZebpkgProgress(const QByteArray &pkgName)
    : m_pkgName(pkgName)
    , m_rateFloor(TransferRateFloor::fromEnvironment())
{
    m_clock.start();
}

ZebpkgProgress::~ZebpkgProgress() = default;

bool ZebpkgProgress::MediaChange(std::string, std::string)
{
    return false;
}

void ZebpkgProgress::IMSHit(pkgAcquire::ItemDesc &) {}
void ZebpkgProgress::Fetch(pkgAcquire::ItemDesc &) {}
void ZebpkgProgress::Done(pkgAcquire::ItemDesc &) {}

void ZebpkgProgress::Fail(pkgAcquire::ItemDesc &item)
{
    // Optional files fail as idle or done items; that is no error.
    if (item.Owner->Status == pkgAcquire::Item::StatIdle)
        return;
    if (item.Owner->Status == pkgAcquire::Item::StatDone) {
        qDebug() << "PkgProgress::Fail StatDone";
        return;
    }
    qWarning().noquote() << "PkgProgress::Fail " << QString::fromStdString(item.URI)
                         << QString::fromStdString(item.Owner->ErrorText);
}

bool ZebpkgProgress::Pulse(pkgAcquire *owner)
{
    if (isCancelled())
        return false;
    // The base class works out the rate, byte counts and percentage used below.
    pkgAcquireStatus::Pulse(owner);

    for (pkgAcquire::Worker *worker = owner->WorkersBegin(); worker != nullptr;
         worker = owner->WorkerStep(worker)) {
        if (worker->CurrentItem == nullptr)
            continue;
        for (pkgAcquire::Item *item : worker->CurrentItem->Owners)
            item->PartialSize = worker->CurrentItem->CurrentSize;
    }
    if (CurrentCPS > MaxPlausibleCps)
        CurrentCPS = 0;
    callProgressHook(m_pkgName, CurrentCPS, CurrentBytes, TotalBytes, Percent);
    Update = false;
    if (m_rateFloor.tooSlow(m_clock.elapsed(), CurrentBytes)) {
        qWarning().noquote() << "download of" << QString::fromUtf8(m_pkgName) << "stopped: fewer than"
                             << m_rateFloor.bytesPerSecond() << "bytes/s over"
                             << m_rateFloor.windowMs() << "ms";
        // Tells this stop apart from a cancel, as both return false.
        m_tooSlow = true;
        return false;
    }
    return true;
}

void ZebpkgProgress::Start()
{
    pkgAcquireStatus::Start();
    // Sample times are readings of m_clock, so both restart together.
    m_rateFloor.restart();
    m_clock.restart();
    m_tooSlow = false;
}

} // namespace QApt
