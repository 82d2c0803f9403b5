#include "client/package/qapt/zebpkgprogress.h"

#include "client/package/qapt/cachelock.h"

#include <apt-pkg/acquire-item.h>
#include <apt-pkg/acquire-worker.h>

#include <QDebug>
#include <QString>

namespace QApt {

ZebpkgProgress::ZebpkgProgress(const QByteArray &pkgName)
    : m_pkgName(pkgName)
{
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
    return true;
}

} // namespace QApt
