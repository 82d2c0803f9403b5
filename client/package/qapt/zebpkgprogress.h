#pragma once

#include <QByteArray>

#include <apt-pkg/acquire.h>

#include <atomic>

namespace QApt {

// Fetch status of one download: forwards progress through the engine's
// progress hook at every pulse and stops the fetch once cancelled.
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

    // Any thread; takes effect at the next pulse. Never reset.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Rates above this (bytes per second) are reported as 0.
    static constexpr unsigned long long MaxPlausibleCps = 1048576000ULL;

private:
    std::atomic_bool m_cancelled{false};
    QByteArray m_pkgName;
};

} // namespace QApt
