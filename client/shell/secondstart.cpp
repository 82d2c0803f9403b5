/*
 * Tells the user that the store is already running: tellAlreadyOpen() decides whether a message is
 * needed, and alreadyOpenText() picks it by the owner of the lock.
 */
#include "client/shell/secondstart.h"

#include "client/base/singleapplication.h"
#include "client/widgets/cusqdialog.h"

#include <QDebug>

#include <unistd.h>

QString alreadyOpenText(qint64 holderUid)
{
    // The sign is tested first, because the cast would turn -1 (not known) into a large uid.
    if (holderUid >= 0 && uid_t(holderUid) != ::getuid())
        return QStringLiteral("软件商店已由其他用户打开，<br/>请在其退出后再试。");
    return QStringLiteral("软件商店已经打开。");
}

void showAlreadyOpen(qint64 holderUid)
{
    CusQDialog box(1, QStringLiteral("提示"), alreadyOpenText(holderUid), QString(), {});
    box.exec();
}

void tellAlreadyOpen(const SingleApplication &app)
{
    if (app.reachedPrimary())
        return;
    const qint64 holder = app.lockHolderUid();
    qWarning() << "the running store did not come to the front; its lock is held by user" << holder;
    showAlreadyOpen(holder);
}
