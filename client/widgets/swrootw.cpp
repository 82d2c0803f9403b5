/*
 * Drives a page's automatic reload through one single-shot timer. A failed result of conn arms it,
 * its timeout calls the virtual refresh(), and the result of that load comes back through conn and
 * closes the loop. retryIndex outlives the timeout, so delays keep growing until stopRetry()
 * resets it.
 */
#include "client/widgets/swrootw.h"

#include "client/server/networkchecker.h"

#include <QTimer>

namespace {

// Seconds before retry 1, 2, ...; the last delay repeats for every further
// failure in a row.
const int kRetryDelays[] = {1, 2, 4, 8, 16};
const int kRetryDelayCount = int(sizeof(kRetryDelays) / sizeof(kRetryDelays[0]));

} // namespace

SwRootW::SwRootW(QWidget *parent)
    : QWidget(parent)
    , networkChecker(NetworkChecker::instance())
    , retryTimer(new QTimer(this))
{
    retryTimer->setObjectName(QStringLiteral("retryTimer"));
    retryTimer->setSingleShot(true);
    connect(&conn, &Http_conn::getDataResult, this, &SwRootW::onGetDataResult);
    connect(networkChecker, &NetworkChecker::networkDisconnected, this,
            [this] { onNetworkChanged(true); });
    connect(networkChecker, &NetworkChecker::networkConnected, this,
            [this] { onNetworkChanged(false); });
    connect(retryTimer, &QTimer::timeout, this, &SwRootW::retry);
}

SwRootW::~SwRootW() = default;

void SwRootW::refresh(const QString &)
{
}

bool SwRootW::isRetryPending() const
{
    return retryTimer->isActive();
}

int SwRootW::pendingRetryDelay() const
{
    return retryTimer->isActive() ? retryTimer->interval() : 0;
}

void SwRootW::onGetDataResult(bool result)
{
    if (result) {
        stopRetry();
        return;
    }
    if (retryTimer->isActive() || offline)
        return;
    retryTimer->start(kRetryDelays[retryIndex] * 1000);
    // Stays on the last entry: the fifth failure in a row waits 16 s at index 4, and so does the
    // sixth.
    retryIndex = qMin(retryIndex + 1, kRetryDelayCount - 1);
}

void SwRootW::onNetworkChanged(bool down)
{
    offline = down;
    // A restored network reloads nothing here; it only lets the next failure arm the timer.
    stopRetry();
}

void SwRootW::retry()
{
    refresh(QString());
}

void SwRootW::stopRetry()
{
    retryTimer->stop();
    retryIndex = 0;
}
