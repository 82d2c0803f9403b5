// The main window's reactions to the background: the start-up version check,
// task notices, broken package cache repairs and the desktop setting that
// silences notices.
#include "client/shell/widget.h"

#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/base/desktopsettings.h"
#include "client/shell/resultnotice.h"
#include "client/shell/storeversion.h"
#include "client/shell/updaterlauncher.h"
#include "client/widgets/cusqdialog.h"

#include <QDebug>

void Widget::checkVersionAtStart()
{
    StoreVersion::instance()->whenReady(this, [this](const QString &version) {
        auto *check = new Http_conn;
        connect(check, &Http_conn::sigGetVersionLogFinished, check,
                [this, check](const VERSIONLOG &log) {
                    check->deleteLater();
                    onVersionLogFinished(log);
                },
                Qt::DirectConnection);
        // A reply that never comes must not keep the client forever.
        connect(this, &QObject::destroyed, check, &QObject::deleteLater);
        check->httpGetVersionLog(version);
    });
}

void Widget::onVersionLogFinished(const VERSIONLOG &log)
{
    qDebug() << "zuzuzozo new version check" << log.code;
    if (log.code != 200)
        return;
    qDebug() << "zuzuzozo has new version";
    CusQDialog question(2, QStringLiteral("提示"), QStringLiteral("应用商店有更新，是否现在升级？"),
                        QString(), QStringList(), nullptr);
    if (question.exec() != QDialog::Accepted) {
        qDebug() << "zuzuzozo has new version, update next time";
        return;
    }
    qDebug() << "zuzuzozo has new version, update now";
    startUpdater();
}

void Widget::onResultNotice(const QString &sName, bool isInstall, bool bSuccess)
{
    if (!displayNotifications)
        return;
    const ResultNoticeText text = resultNoticeText(sName, isInstall, bSuccess);
    notifyManager.notify(text.icon, text.title, text.body);
}

// The package engine's mutex is taken once per repair and released when the
// fixer reports its end; errors meanwhile only log.
void Widget::onErrorFixBroken()
{
    if (repairInProgress || brokenFixer->isRunning()) {
        qInfo() << "正在修复源依赖破坏, 忽略提示";
        return;
    }
    repairInProgress = true;
    taskManager->lockAptCache();
    brokenFixer->startFixup();
}

void Widget::onFixupFinished()
{
    if (!repairInProgress)
        return;
    repairInProgress = false;
    taskManager->unlockAptCache();
}

void Widget::onDisplayNotificationsChanged(const QString &key)
{
    if (key != g_displayNotificationsKey)
        return;
    displayNotifications = desktopSettings->displayNotifications();
    qDebug() << "gsettings displayNotifications changed:"
             << (displayNotifications ? "true" : "false");
}

void Widget::onGenShortcutChanged(bool nv)
{
    if (taskManager)
        taskManager->setCreateShortcut(nv);
}
