// Ends the application while a download of the package engine module and a
// picture decode run, and the network checker watches, as a user closing
// the store would: the engine belongs to an owner that ends it with the
// application (as the task manager does).
// Argument: the package to download, whose file the server holds back.
// Once the application object is gone no thread of the program is left (but
// Qt's own bus and bearer threads, which Qt ends itself), no end gave up on a
// thread ("left running"), and the last thing main does is print kEndMarker
// on standard error: nothing may run, log or crash after it.
#include "client/common/threadends.h"
#include "client/package/packageengine.h"
#include "client/package/packageengineloader.h"
#include "client/server/networkchecker.h"
#include "client/pictures/picturebudget.h"
#include "client/pictures/picturedecodewatch.h"
#include "tests/support/craftedpictures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const char kEndMarker[] = "probe: end of main";
const int kWaitMs = 30000;
// A joined thread may still be leaving the system for a moment (a Qt
// thread's wait ends before its last clean-up); one still there after this
// is left running.
const int kLeaveMs = 2000;

std::atomic<bool> g_decodeStarted{false};
std::atomic<int> g_leftRunning{0};
QtMessageHandler g_shownBy = nullptr;

// Every message is shown as usual; a thread that an end gives up on is
// counted, since the run then failed to end it, however it ended.
void countLeftRunning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("left running")))
        ++g_leftRunning;
    g_shownBy(type, context, message);
}

void decodeStarted(const QSize &)
{
    g_decodeStarted = true;
}

class Listener : public PackageEngineListener
{
public:
    void engineError(const QString &pkg, int code, const QString &message) override
    {
        qWarning() << "download failed:" << pkg << code << message;
        failed = true;
    }
    void engineDownloadFinished(const QString &) override { failed = true; }
    void engineInstallFinished(const QString &) override {}
    void engineRemoveFinished(const QString &) override {}
    void engineUpgradeFinished(const QString &) override {}
    void engineRemovalChecked(const QString &, const QStringList &, const QStringList &) override {}
    void engineInstalledAlong(const QString &, const QStringList &) override {}
    void engineProcessProgress(const QString &, double) override {}
    void engineDownloadProgress(const QString &, qulonglong, double) override { fetching = true; }

    bool fetching = false;
    bool failed = false;
};

// The threads of the process but this one and Qt's own, by name.
QStringList otherThreads()
{
    QStringList names;
    const QString self = QString::number(gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed())
                                                           : QString();
        if (task != self && name != QLatin1String("QDBusConnection")
            && !name.startsWith(QLatin1String("Qt bearer")))
            names << name;
    }
    return names;
}

QStringList threadsLeft()
{
    const QDeadlineTimer deadline(kLeaveMs);
    QStringList left = otherThreads();
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(1);
        left = otherThreads();
    }
    return left;
}

bool waitFor(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Started as the task manager starts it, and ended as it ends it.
bool startDownload(const QString &pkg, Listener *listener)
{
    QString problem;
    PackageEngineFactory *factory = PackageEngineLoader::factory(&problem);
    if (factory == nullptr) {
        qCritical().noquote() << problem;
        return false;
    }
    PackageEngine *engine = factory->createEngine(QDir::homePath() + "/.zebpkg", 5, listener,
                                                  QThread::currentThread());
    ThreadEnds::add([engine] { delete engine; });
    engine->install(pkg);
    return waitFor([listener] { return listener->fetching || listener->failed; }) && !listener->failed;
}

} // namespace

int main(int argc, char **argv)
{
    g_shownBy = qInstallMessageHandler(countLeftRunning);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    // As the window starts it; nothing answers there.
    NetworkChecker::instance()->setServer(QStringLiteral("127.0.0.1"), 9);
    NetworkChecker::instance()->start();
    Listener listener;
    if (!startDownload(app->arguments().value(1), &listener))
        return 2;
    PictureBudget::watchDecodes(decodeStarted);
    PictureBudget::decodeLater(CraftedPictures::flatPng(4096, 4096), QSize(64, 64), app.get(),
                               [](const QImage &) {});
    if (!waitFor([] { return g_decodeStarted.load(); }))
        return 3;
    app.reset();
    const QStringList left = threadsLeft();
    if (!left.isEmpty())
        std::fprintf(stderr, "threads left: %s\n", qPrintable(left.join(QStringLiteral(", "))));
    if (g_leftRunning > 0)
        std::fprintf(stderr, "threads given up on at the end: %d\n", g_leftRunning.load());
    std::fprintf(stderr, "%s\n", kEndMarker);
    std::fflush(stderr);
    if (g_leftRunning > 0)
        return 5;
    return left.isEmpty() ? 0 : 4;
}
