#include "client/widgets/cardstate.h"

#include "client/common/programenvironment.h"
#include "client/common/threadends.h"
#include "client/database/backgroundread.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/removalquestion.h"
#include "client/package/launchcommand.h"
#include "client/package/packagefiles.h"
#include "client/package/protectedpackages.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDebug>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPixmapCache>
#include <QPointer>
#include <QPair>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtMath>

#include <atomic>

namespace {

const int kCommandTimeoutMs = 30000;

QString g_terminal; // the terminal found, kept for the process's life

QIcon starIcon(const QString &path)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return QIcon(pixmap);
}

void addStars(QWidget *container, QHBoxLayout *layout, int count, const QString &kind)
{
    const QIcon icon = starIcon(QStringLiteral(":/image/%1.png").arg(kind));
    for (int i = 0; i < count; ++i) {
        auto *star = new QPushButton(container);
        star->setObjectName(QStringLiteral("star"));
        star->setFlat(true);
        star->setFocusPolicy(Qt::NoFocus);
        star->setFixedSize(10, 10);
        star->setIconSize(QSize(10, 10));
        star->setIcon(icon);
        star->setProperty("starKind", kind);
        layout->addWidget(star);
    }
}

// Runs a program to its end (at most 30 s) while the window keeps painting;
// true when it exited normally with code 0.
bool runQuietly(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer::singleShot(kCommandTimeoutMs, &loop, &QEventLoop::quit);
    process.start(program, args, QIODevice::ReadOnly);
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString configuredTerminal()
{
    QByteArray out;
    runQuietly(QStringLiteral("gsettings"),
               {QStringLiteral("get"), QStringLiteral("org.pril.desktop.default-applications.terminal"),
                QStringLiteral("exec")},
               &out);
    const int zero = out.indexOf('\0');
    if (zero >= 0)
        out.truncate(zero);
    return QString::fromLocal8Bit(out).trimmed().remove(QLatin1Char('\''));
}

bool found(const QString &program)
{
    return !program.isEmpty() && runQuietly(QStringLiteral("which"), {program});
}

// A file below g_imageDir, by its real path.
bool isUnderImageDir(const QString &path)
{
    if (g_imageDir.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QString dir = QFileInfo(g_imageDir).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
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
    default:
        return installed ? Installed : NotInstalled;
    }
}

void fillStarRow(QWidget *container, int score)
{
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
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    TaskManager::instance()->installPackage(info);
}

void requestInstallWithNotice(const AppInfo &info, QWidget *parent)
{
    if (info.isException) {
        execGuardedDialog(0, QStringLiteral("提示"), noticeToRichText(info.exceptionDesc), QString(), {},
                          parent);
        return;
    }
    requestInstall(info);
}

bool findDefaultTerminal(QString &terminal)
{
    if (g_terminal.isEmpty()) {
        const QString configured = configuredTerminal();
        if (found(configured)) {
            g_terminal = configured;
        } else {
            for (const QString &candidate : {QStringLiteral("gnome-terminal"), QStringLiteral("mate-terminal")}) {
                if (found(candidate)) {
                    g_terminal = candidate;
                    break;
                }
            }
        }
    }
    terminal = g_terminal;
    return !terminal.isEmpty();
}

namespace {

// Tells the user that the program of an app could not be started. Shown
// without a nested event loop: later launches go on meanwhile.
void showLaunchFailure(const SoftwareModel &row, const QString &pkgName)
{
    const QString title = RemovalQuestion::shownTitle(row.title);
    const QString name = title.isEmpty() ? pkgName : title;
    auto *dialog = new CusQDialog(1, QStringLiteral("提示"),
                                  noticeToRichText(QStringLiteral("无法打开“%1”：找不到它的程序，请重新安装后再试。").arg(name)),
                                  QString(), {}, QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("launchFailure_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Starts a program in the desktop's terminal, which stays open until a key
// is pressed; false when no terminal that takes a command was found.
bool startInTerminal(const LaunchCommand &command)
{
    QString terminal;
    if (!findDefaultTerminal(terminal))
        return false;
    const QStringList arguments = terminalArguments(terminal, command);
    return !arguments.isEmpty() && ProgramEnvironment::startDetached(terminal, arguments);
}

// What a launch read: the command of the package's entry, or why there is
// none.
struct ReadLaunch
{
    LaunchCommand command;
    QString why;
};

void startProgram(const SoftwareModel &row, const QString &pkgName, const ReadLaunch &read, bool terminalAllowed)
{
    const LaunchCommand &command = read.command;
    if (!command.isValid()) {
        qWarning().noquote() << "nothing to start for" << pkgName << "-" << read.why;
        showLaunchFailure(row, pkgName);
        return;
    }
    if (terminalAllowed && command.inTerminal && startInTerminal(command))
        return;
    if (!ProgramEnvironment::startDetached(command.program, command.arguments)) {
        qWarning() << "could not start" << command.program << "of" << pkgName;
        showLaunchFailure(row, pkgName);
    }
}

void launchRow(const SoftwareModel &row, const QString &pkgName, const ReadLaunch &read)
{
    startProgram(row, pkgName, read, true);
}

void launchDriverRow(const SoftwareModel &row, const QString &pkgName, const ReadLaunch &read)
{
    startProgram(row, pkgName, read, false);
}

using Launch = void (*)(const SoftwareModel &, const QString &, const ReadLaunch &);

// Rows read and waiting for their launch. The terminal search runs a nested
// event loop, in which the next row may arrive: it waits its turn, so that
// programs start in the order asked and the search runs once.
struct ReadyLaunch
{
    SoftwareModel row;
    QString pkgName;
    ReadLaunch read;
    Launch launch;
};
QList<ReadyLaunch> g_readyLaunches;
bool g_launching = false;

void launchInOrder(const ReadyLaunch &ready)
{
    g_readyLaunches.append(ready);
    if (g_launching)
        return;
    g_launching = true;
    while (!g_readyLaunches.isEmpty()) {
        const ReadyLaunch next = g_readyLaunches.takeFirst();
        next.launch(next.row, next.pkgName, next.read);
    }
    g_launching = false;
}

// How long the end of the application waits for the entry read running then;
// the read gives up at its next file once told to.
const int kLaunchReadEndWaitMs = 3000;
// Reads of a package whose files keep changing meanwhile, before it is
// given up.
const int kMaxLaunchReads = 3;
std::atomic<bool> g_launchReadsEnding{false};

// One thread, so that launches keep the order they were asked in.
ThreadEnds::EndingPool *launchReads()
{
    static auto *pool = new ThreadEnds::EndingPool("of the entries 打开 starts", 1, 5000, kLaunchReadEndWaitMs,
                                                   [] { g_launchReadsEnding = true; });
    return pool;
}

// A button whose launch is being read: it takes no second press and shows
// the wait until its program starts (or does not).
const char *const kLaunchingProperty = "zzLaunching";

void setLaunching(QAbstractButton *button, bool launching)
{
    if (!button || button->property(kLaunchingProperty).toBool() == launching)
        return;
    button->setProperty(kLaunchingProperty, launching);
    button->setEnabled(!launching);
    if (launching)
        button->setCursor(Qt::BusyCursor);
    else
        button->unsetCursor();
}

// One launch asked for: the installed row, then the entries of the package.
struct LaunchAsk
{
    SoftwareModel row;
    QString pkgName;
    Launch launch;
    QPointer<QAbstractButton> button;
    int reads = 0;
};

void readEntries(LaunchAsk ask);

// Back on the GUI thread: the read still holds when the package's file lists
// are still those it read (no install, upgrade or removal came between);
// else it is read again.
void applyRead(LaunchAsk ask, const ReadLaunch &read, const QString &filesRead)
{
    if (g_launchReadsEnding)
        return;
    const bool current = PackageFiles::listStamp(ask.pkgName) == filesRead;
    if (!current && ask.reads < kMaxLaunchReads) {
        qDebug().noquote() << "the files of" << ask.pkgName << "changed while its entries were read; reading again";
        return readEntries(ask);
    }
    setLaunching(ask.button, false);
    launchInOrder({ask.row, ask.pkgName, current ? read : ReadLaunch{LaunchCommand(), QStringLiteral("its files kept changing")},
                   ask.launch});
}

// Reads what the package's entries start off the GUI thread (any number of
// files of any size a package ships), and hands it back.
void readEntries(LaunchAsk ask)
{
    ++ask.reads;
    const bool started = launchReads()->start([ask] {
        const QString filesRead = PackageFiles::listStamp(ask.pkgName);
        ReadLaunch read;
        read.command = packageLaunchCommand(ask.pkgName, ask.row.cmd, &read.why, [] { return g_launchReadsEnding.load(); });
        if (g_launchReadsEnding)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [ask, read, filesRead] { applyRead(ask, read, filesRead); },
            Qt::QueuedConnection);
    });
    if (!started)
        setLaunching(ask.button, false);
}

// Reads the installed row of a package on the database reading thread, then
// what its entries start on the launch thread, then launches it with
// `launch` on the GUI thread. The application, not the card, receives it: a
// click still opens the program when the page was rebuilt meanwhile.
void launchFromRow(const QString &pkgName, Launch launch, QAbstractButton *button)
{
    if (button && button->property(kLaunchingProperty).toBool())
        return;
    setLaunching(button, true);
    QPointer<QAbstractButton> guard(button);
    BackgroundRead::start(
        QCoreApplication::instance(), QStringLiteral("the installed row of %1").arg(pkgName),
        [pkgName] { return SoftwareDao(nullptr).getSoftwareByPackage(pkgName); },
        [pkgName, launch, guard](const SoftwareModel &row) { readEntries({row, pkgName, launch, guard}); });
}

} // namespace

void launchInstalledApp(const QString &pkgName, QAbstractButton *button)
{
    launchFromRow(pkgName, launchRow, button);
}

void launchInstalledDriver(const QString &pkgName, QAbstractButton *button)
{
    launchFromRow(pkgName, launchDriverRow, button);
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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void hideFace(QWidget *face)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == face || face->isAncestorOf(focus)))
        focus->clearFocus();
    face->hide();
}

void retireFace(QWidget *face)
{
    hideFace(face);
    face->deleteLater();
}

QString localIconPath(const QString &pkgName)
{
    if (!isValidPackageName(pkgName))
        return QString();
    return g_imageDir + pkgName + QStringLiteral("/icon");
}

QString iconPathOrDefault(const QString &localPath, const QString &fallback)
{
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
    if (x > 10000) {
        x = std::floor(x / 10000);
        suffix = QStringLiteral("万+");
    }
    return QStringLiteral("%1 %2").arg(QString::number(x, 'g', 6), suffix);
}

QString firstLine(const QString &text)
{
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
    if (image.load(path) && path.endsWith(QLatin1String("PNG"), Qt::CaseInsensitive))
        image.save(path, "PNG");
}
