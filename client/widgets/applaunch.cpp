#include "client/widgets/applaunch.h"

#include "client/common/programenvironment.h"
#include "client/common/threadends.h"
#include "client/database/backgroundread.h"
#include "client/database/softwaredao.h"
#include "client/package/launchcommand.h"
#include "client/package/packagefiles.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/removalquestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <atomic>

namespace {

// ---- the terminal search ----------------------------------------------------

const int kCommandTimeoutMs = 30000;

QString g_terminal; // the terminal found, kept for the process's life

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

} // namespace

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

// ---- what a launch carries from stage to stage ------------------------------

// One launch asked for, and the installed row once it is read.
struct LaunchRequest
{
    QString pkgName;
    bool terminalAllowed = true;
    QPointer<QAbstractButton> button;
    SoftwareModel row;
    int entryReads = 0;
};

// What a read of the package's entries found: the command of its entry, or
// why there is none, and the stamp of the file lists it read.
struct EntryRead
{
    LaunchCommand command;
    QString why;
    QString filesStamp;
};

// A launch read and waiting for its start.
struct PendingStart
{
    LaunchRequest request;
    EntryRead read;
};

// The stages, in the order a launch goes through them.
void readInstalledRow(LaunchRequest request);
void readEntries(LaunchRequest request);
void checkFilesUnchanged(const LaunchRequest &request, const EntryRead &read);
void startInOrder(const PendingStart &start);

// ---- the pressed button -----------------------------------------------------

// A button whose launch is under way: it takes no second press and shows
// the wait until its program starts (or does not).
const char *const kLaunchingProperty = "zzLaunching";

bool isBusy(const QAbstractButton *button)
{
    return button && button->property(kLaunchingProperty).toBool();
}

void setBusy(QAbstractButton *button, bool busy)
{
    if (!button || isBusy(button) == busy)
        return;
    button->setProperty(kLaunchingProperty, busy);
    button->setEnabled(!busy);
    if (busy)
        button->setCursor(Qt::BusyCursor);
    else
        button->unsetCursor();
}

// ---- stage 1: the installed row ---------------------------------------------

// Reads the installed row of a package on the database reading thread, then
// goes on with its entries. The application, not the card, receives it: a
// click still opens the program when the page was rebuilt meanwhile.
void readInstalledRow(LaunchRequest request)
{
    if (isBusy(request.button))
        return;
    setBusy(request.button, true);
    const QString pkgName = request.pkgName;
    BackgroundRead::start(
        QCoreApplication::instance(), QStringLiteral("the installed row of %1").arg(pkgName),
        [pkgName] { return SoftwareDao(nullptr).getSoftwareByPackage(pkgName); },
        [request](const SoftwareModel &row) {
            LaunchRequest withRow = request;
            withRow.row = row;
            readEntries(withRow);
        });
}

// ---- stage 2: the entries, off the window's thread --------------------------

// How long the end of the application waits for the entry read running then;
// the read gives up at its next file once told to.
const int kEntryReadEndWaitMs = 3000;
// Reads of a package whose files keep changing meanwhile, before it is
// given up.
const int kMaxEntryReads = 3;
std::atomic<bool> g_entryReadsEnding{false};

// One thread, so that launches keep the order they were asked in.
ThreadEnds::EndingPool *entryReaders()
{
    static auto *pool = new ThreadEnds::EndingPool("of the entries 打开 starts", 1, 5000, kEntryReadEndWaitMs,
                                                   [] { g_entryReadsEnding = true; });
    return pool;
}

// Reads what the package's entries start (any number of files of any size
// a package ships), and hands it back to the window's thread.
void readEntries(LaunchRequest request)
{
    ++request.entryReads;
    const bool started = entryReaders()->start([request] {
        EntryRead read;
        read.filesStamp = PackageFiles::listStamp(request.pkgName);
        read.command = packageLaunchCommand(request.pkgName, request.row.cmd, &read.why,
                                            [] { return g_entryReadsEnding.load(); });
        if (g_entryReadsEnding)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [request, read] { checkFilesUnchanged(request, read); },
            Qt::QueuedConnection);
    });
    if (!started)
        setBusy(request.button, false);
}

// ---- stage 3: the stamp check, on the window's thread -----------------------

// The read still holds when the package's file lists are still those it
// read (no install, upgrade or removal came between); else it is read
// again, up to kMaxEntryReads times in all.
void checkFilesUnchanged(const LaunchRequest &request, const EntryRead &read)
{
    if (g_entryReadsEnding)
        return;
    const bool current = PackageFiles::listStamp(request.pkgName) == read.filesStamp;
    if (!current && request.entryReads < kMaxEntryReads) {
        qDebug().noquote() << "the files of" << request.pkgName << "changed while its entries were read; reading again";
        return readEntries(request);
    }
    setBusy(request.button, false);
    startInOrder({request, current ? read : EntryRead{LaunchCommand(), QStringLiteral("its files kept changing"), QString()}});
}

// ---- stage 4: the start -----------------------------------------------------

// Tells the user that the program of an app could not be started. Shown
// without a nested event loop: later launches go on meanwhile.
void showLaunchFailure(const LaunchRequest &request)
{
    const QString title = RemovalQuestion::shownTitle(request.row.title);
    const QString name = title.isEmpty() ? request.pkgName : title;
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

void startProgram(const LaunchRequest &request, const EntryRead &read)
{
    const LaunchCommand &command = read.command;
    if (!command.isValid()) {
        qWarning().noquote() << "nothing to start for" << request.pkgName << "-" << read.why;
        showLaunchFailure(request);
        return;
    }
    if (request.terminalAllowed && command.inTerminal && startInTerminal(command))
        return;
    if (!ProgramEnvironment::startDetached(command.program, command.arguments)) {
        qWarning() << "could not start" << command.program << "of" << request.pkgName;
        showLaunchFailure(request);
    }
}

// Launches read and waiting for their start. The terminal search runs a
// nested event loop, in which the next launch may be read: it waits its
// turn, so that programs start in the order asked and the search runs once.
QList<PendingStart> g_pendingStarts;
bool g_starting = false;

void startInOrder(const PendingStart &start)
{
    g_pendingStarts.append(start);
    if (g_starting)
        return;
    g_starting = true;
    while (!g_pendingStarts.isEmpty()) {
        const PendingStart next = g_pendingStarts.takeFirst();
        startProgram(next.request, next.read);
    }
    g_starting = false;
}

} // namespace

void launchInstalledApp(const QString &pkgName, QAbstractButton *button)
{
    readInstalledRow({pkgName, true, button, SoftwareModel(), 0});
}

void launchInstalledDriver(const QString &pkgName, QAbstractButton *button)
{
    readInstalledRow({pkgName, false, button, SoftwareModel(), 0});
}
