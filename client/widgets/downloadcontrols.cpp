/*
 * Turns clicks on a download's buttons into TaskManager calls. Face and ring are held in guarded
 * pointers taken before each call, and checked separately afterwards, since either may be gone by
 * then.
 */
#include "client/widgets/downloadcontrols.h"

#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/ringprocessbutton.h"

#include <QPointer>
#include <QWidget>

QString downloadRingIcon(bool paused)
{
    return paused ? QStringLiteral(":/image/new_download_continue-icon.png")
                  : QStringLiteral(":/image/new_download_pause-icon.png");
}

int toggleDownload(QWidget *face, const AppInfo &info, bool paused, RingProcessButton *ring)
{
    QPointer<QWidget> self(face);
    QPointer<RingProcessButton> shownRing(ring);
    TaskManager *tm = TaskManager::instance();
    if (!paused) {
        tm->pauseTask(info.pkgName);
        if (!self)
            return -1;
        if (shownRing)
            shownRing->setIcon(downloadRingIcon(true));
        return 1;
    }
    // Only resuming is held back by a list refresh; pausing has already returned above. The
    // download stays paused, so the ring keeps its icon.
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return self ? 1 : -1;
    }
    tm->installPackage(info);
    if (!self)
        return -1;
    if (shownRing)
        shownRing->setIcon(downloadRingIcon(false));
    return 0;
}

bool cancelDownload(QWidget *face, const QString &pkgName)
{
    QPointer<QWidget> self(face);
    TaskManager::instance()->cancelTask(pkgName);
    return !self.isNull();
}
