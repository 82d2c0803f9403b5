/*
 * Gives the cards their common rules: which face a task state leads to, how an install request is
 * passed on or held back, how a face leaves the screen, and how icons, counts and sizes are
 * presented. An install click runs from requestInstallWithNotice() through requestInstall() to the
 * task manager, and a notice or a running package list refresh ends it on the way. The functions
 * keep no state of their own, but depend on g_imageDir, g_defaultIcon and the shared pixmap cache.
 */
#include "client/widgets/cardstate.h"

#include "client/base/clientglobals.h"
#include "client/database/packagename.h"
#include "client/package/brokenfixer.h"
#include "client/package/protectedpackages.h"
#include "client/package/taskmanager.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/removalquestion.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPixmapCache>
#include <QPushButton>
#include <QStringList>
#include <QtMath>

namespace {

QIcon starIcon(const QString &path)
{
    QPixmap pixmap;
    // The resource path is the key, so the rows of all cards share one decoded pixmap per kind of
    // star.
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return QIcon(pixmap);
}

void addStars(QWidget *container, QHBoxLayout *layout, int count, const QString &kind)
{
    const QIcon icon = starIcon(QStringLiteral(":/image/%1.png").arg(kind));
    // A count of zero or less adds nothing, which fillStarRow() relies on.
    for (int i = 0; i < count; ++i) {
        auto *star = new QPushButton(container);
        star->setObjectName(QStringLiteral("star"));
        star->setFlat(true);
        // Stars are buttons only for their icon; without this, Tab would stop at each of them.
        star->setFocusPolicy(Qt::NoFocus);
        star->setFixedSize(10, 10);
        star->setIconSize(QSize(10, 10));
        star->setIcon(icon);
        star->setProperty("starKind", kind);
        layout->addWidget(star);
    }
}

// A file below g_imageDir, by its real path.
bool isUnderImageDir(const QString &path)
{
    if (g_imageDir.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // Canonical paths resolve links and "..", so a path that merely starts with the folder's name
    // but leads elsewhere does not pass.
    const QString dir = QFileInfo(g_imageDir).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling out: with the folder /data/img, the file /data/img2/a.png is
    // refused. An empty `dir` means that the folder does not exist.
    return !dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'));
}

} // namespace

AppDisplayState displayState(int installed, int state)
{
    switch (state) {
    case TaskWaiting:
    case TaskDownloading:
    case TaskPaused:
        return Downloading;
    case TaskInstalling:
    case TaskUpgrading:
        return Installing;
    case TaskInstalled:
        return Installed;
    case TaskRemoving:
        return Uninstalling;
    case TaskRemoved:
        return NotInstalled;
    // A caller without a flag, such as AppActionArea::onTaskChanged(), passes 0 and gets
    // NotInstalled here; with the flag set, a failed upgrade shows Installed again.
    default:
        return installed ? Installed : NotInstalled;
    }
}

void fillStarRow(QWidget *container, int score)
{
    // A score of 7 gives 3 full, 1 half and 4 - 3 = 1 empty star; 10 gives 5, 0 and 0. Above 10
    // the row would grow past five stars.
    const int full = score / 2;
    const int half = score % 2;
    const int empty = (half == 1 ? 4 : 5) - full;
    auto *layout = new QHBoxLayout(container);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 0);
    addStars(container, layout, full, QStringLiteral("shixing_start"));
    addStars(container, layout, half == 1 ? 1 : 0, QStringLiteral("ban_shixin_xing"));
    addStars(container, layout, empty, QStringLiteral("kongxin_star"));
}

void showAptUpdateRunning()
{
    execGuardedDialog(1, QStringLiteral("提示"), QStringLiteral("正在更新源，请稍候..."), QString(), {},
                      nullptr);
}

void requestInstall(const AppInfo &info)
{
    // The request is not queued: after the wait message the user has to click again.
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    TaskManager::instance()->installPackage(info);
}

void requestInstallWithNotice(const AppInfo &info, QWidget *parent)
{
    // Checked before the refresh, so an app with a notice shows that notice even while the package
    // lists are being updated.
    if (info.isException) {
        execGuardedDialog(0, QStringLiteral("提示"), noticeToRichText(info.exceptionDesc), QString(), {},
                          parent);
        return;
    }
    requestInstall(info);
}

namespace {

// Why the store does not remove the package shown as `shown`.
QString refusalText(const QString &shown, ProtectedPackages::Guard guard)
{
    switch (guard) {
    case ProtectedPackages::Needed:
        return QStringLiteral("%1是系统必需的软件包，不能在软件商店中卸载。").arg(shown);
    case ProtectedPackages::Held:
        return QStringLiteral("%1处于保持（hold）状态，不能在软件商店中卸载。").arg(shown);
    case ProtectedPackages::Unreadable:
        return QStringLiteral("无法读取系统的软件包状态，未卸载%1。").arg(shown);
    // Any other guard value is explained by what would be removed along with the package, not by
    // the package itself.
    default:
        return QStringLiteral("卸载%1将同时卸载系统必需或处于保持（hold）状态的软件包，不能在软件商店中卸载。")
            .arg(shown);
    }
}

} // namespace

void showRemovalRefused(const QString &pkgName, const QString &name)
{
    const QString title = RemovalQuestion::shownTitle(name);
    const QString shown = QStringLiteral("“%1”").arg(title.isEmpty() ? pkgName : title);
    auto *dialog = new CusQDialog(
        1, QStringLiteral("提示"),
        RemovalQuestion::packagesFirst({pkgName}, {refusalText(shown, ProtectedPackages::guardOf(pkgName))}),
        QString(), {}, QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("removalRefused_dialog"));
    // open() returns at once and no pointer to the dialog is kept, so it has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void hideFace(QWidget *face)
{
    QWidget *focus = QApplication::focusWidget();
    // isAncestorOf() does not count the widget itself, hence the separate comparison. The focus
    // must go before hide(), which would otherwise pass it on.
    if (focus && (focus == face || face->isAncestorOf(focus)))
        focus->clearFocus();
    face->hide();
}

void retireFace(QWidget *face)
{
    // Until the deferred deletion the old face is still a child of the area and would be drawn
    // together with its successor.
    hideFace(face);
    face->deleteLater();
}

QString localIconPath(const QString &pkgName)
{
    if (!isValidPackageName(pkgName))
        return QString();
    // Joined without a separator, so g_imageDir has to end in a slash.
    return g_imageDir + pkgName + QStringLiteral("/icon");
}

QString iconPathOrDefault(const QString &localPath, const QString &fallback)
{
    // localIconPath() returns an empty string for an invalid name, which goes on to the fallback.
    if (!localPath.isEmpty() && QFileInfo(localPath).isFile())
        return localPath;
    if (isHttpUrl(fallback) || fallback.startsWith(QLatin1String(":/")) || isUnderImageDir(fallback))
        return fallback;
    return g_defaultIcon;
}

bool isHttpUrl(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QString formatDownloadCount(const qint64 &count)
{
    double x = double(count);
    QString suffix;
    // 25000 becomes floor(2.5) = 2 and shows "2 万+"; exactly 10000 is still written out.
    if (x > 10000) {
        x = std::floor(x / 10000);
        suffix = QStringLiteral("万+");
    }
    return QStringLiteral("%1 %2").arg(QString::number(x, 'g', 6), suffix);
}

QString firstLine(const QString &text)
{
    // Trimming first skips leading blank lines: "\n\nA\nB" gives "A", not an empty string.
    const QString trimmed = text.trimmed();
    const int lineBreak = trimmed.indexOf(QLatin1Char('\n'));
    return lineBreak < 0 ? trimmed : trimmed.left(lineBreak);
}

QString formatByteSize(const qint64 &bytes, int precision)
{
    static const QStringList units{QStringLiteral("B"),  QStringLiteral("KB"), QStringLiteral("MB"),
                                   QStringLiteral("GB"), QStringLiteral("TB"), QStringLiteral("PB")};
    double x = double(bytes);
    int unit = 0;
    // 1536 with precision 1 is divided once and gives "1.5 KB"; 1023 stays in B. The second
    // condition stops at PB, so `unit` stays a valid index.
    while (x >= 1024 && unit + 1 < units.size()) {
        x /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::number(x, 'f', precision), units.at(unit));
}

void resetScrollBar(QAbstractSlider *bar)
{
    if (bar)
        bar->setValue(0);
}

void resavePng(const QString &path)
{
    QImage image;
    // A file that cannot be decoded is left untouched. The name decides as well: a path ending in
    // "/icon", as localIconPath() builds it, is not rewritten.
    if (image.load(path) && path.endsWith(QLatin1String("PNG"), Qt::CaseInsensitive))
        image.save(path, "PNG");
}
