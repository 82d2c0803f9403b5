#pragma once

#include <QByteArray>

#include <QElapsedTimer>

#include <apt-pkg/acquire.h>

#include <atomic>
#include <deque>

namespace QApt {

// Judges a transfer by its average rate over a sliding window: apt's own
// time-out counts only the silence between two reads, which a server that
// sends a byte every few seconds never reaches.
class TransferRateFloor
{
public:
    TransferRateFloor(qint64 windowMs, qulonglong bytesPerSecond);
    // The product's floor, 1024 bytes/s over 60000 ms; test runs may set
    // ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS and ZUZUZOZO_TEST_DOWNLOAD_FLOOR_BPS.
    static TransferRateFloor fromEnvironment();

    void restart();
    // Takes the bytes fetched so far at `nowMs`; true once a whole window
    // behind it brought fewer bytes than the floor.
    bool tooSlow(qint64 nowMs, qulonglong bytes);

    qint64 windowMs() const { return m_windowMs; }
    qulonglong bytesPerSecond() const { return m_bytesPerSecond; }

private:
    struct Sample
    {
        qint64 ms;
        qulonglong bytes;
    };
    // Samples closer together are not kept, so a flood of pulses cannot grow
    // the window's list.
    static constexpr qint64 MinSampleGapMs = 200;

    qint64 m_windowMs;
    qulonglong m_bytesPerSecond;
    std::deque<Sample> m_samples;
};

// Fetch status of one download: forwards progress through the engine's
// progress hook at every pulse and stops the fetch once cancelled, or once
// it stays below the rate floor (then tooSlow() tells it apart from a cancel).
class ZebpkgProgress : public pkgAcquireStatus
{
public:
    explicit ZebpkgProgress(const QByteArray &pkgName);
    ~ZebpkgProgress() override;

    bool MediaChange(std::string media, std::string drive) override;
    void IMSHit(pkgAcquire::ItemDesc &item) override;
    void Fetch(pkgAcquire::ItemDesc &item) override;
    void Done(pkgAcquire::ItemDesc &item) override;
    void Fail(pkgAcquire::ItemDesc &item) override;
    bool Pulse(pkgAcquire *owner) override;
    void Start() override;

    // Any thread; takes effect at the next pulse. Never reset.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Whether the last fetch run was stopped for its rate (fetch thread).
    bool tooSlow() const { return m_tooSlow; }
    const TransferRateFloor &rateFloor() const { return m_rateFloor; }

    // Rates above this (bytes per second) are reported as 0.
    static constexpr unsigned long long MaxPlausibleCps = 1048576000ULL;

private:
    std::atomic_bool m_cancelled{false};
    QByteArray m_pkgName;
    TransferRateFloor m_rateFloor;
    QElapsedTimer m_clock;
    bool m_tooSlow = false;
};

} // namespace QApt
