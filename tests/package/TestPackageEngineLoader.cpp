// The package engine as a module of its own: the client program does not
// link libapt-pkg, which comes with the module when it is loaded; the
// module's engine reports to the task manager's listener; and a module that
// is missing or is no engine fails each request with a logged reason,
// never a crash. The library can be loaded ahead on a thread of its own;
// whoever asks for the engine meanwhile waits for that load. This suite
// links no engine, so what it sees is the module.
#include "client/package/packageengineloader.h"
#include "client/package/qapt/qapterror.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

bool mapsLibrary(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

struct Report
{
    QString pkg;
    int code;
};

class RecordingListener : public PackageEngineListener
{
public:
    void engineError(const QString &pkgName, int code, const QString &) override
    {
        errors << Report{pkgName, code};
    }
    void engineDownloadFinished(const QString &) override {}
    void engineInstallFinished(const QString &) override {}
    void engineRemoveFinished(const QString &) override {}
    void engineUpgradeFinished(const QString &) override {}
    void engineRemovalChecked(const QString &, const QStringList &, const QStringList &) override {}
    void engineInstalledAlong(const QString &, const QStringList &) override {}
    void engineProcessProgress(const QString &, double) override {}
    void engineDownloadProgress(const QString &, qulonglong, double) override {}

    QList<Report> errors;
};

// Counts the engines asked of it; makes none.
class CountingFactory : public PackageEngineFactory
{
public:
    PackageEngine *createEngine(const QString &, int, PackageEngineListener *, QThread *) override
    {
        ++created;
        return nullptr;
    }

    int created = 0;
};

// Where the preload's callback ran; null until it has.
struct PreloadWatch
{
    QObject context;
    QThread *calledOn = nullptr;

    void start()
    {
        PackageEngineLoader::preload(&context, [this] { calledOn = QThread::currentThread(); });
    }
};

// Logged warnings, to see that a failure says why.
QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

} // namespace

class TestPackageEngineLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unusableModuleIsRefusedWithItsPath_data();
    void unusableModuleIsRefusedWithItsPath();
    void preloadOfUnusableModuleStillCallsBack();
    void preloadLeavesASetFactoryAlone();
    void taskManagerStartsItsEngineWhenAsked();
    void taskFailsWithoutEngine_data();
    void taskFailsWithoutEngine();
    void moduleBringsAptOnlyWhenLoaded();
    void factoryDuringPreloadWaitsForIt();
    void moduleEngineReportsToItsListener();

private:
    void useModule(const QString &path);

    std::unique_ptr<TestEnv::TempRoot> m_root;
    QByteArray m_builtModule;
};

void TestPackageEngineLoader::initTestCase()
{
    m_builtModule = qgetenv("ZUZUZOZO_ENGINE_MODULE");
    QVERIFY2(!m_builtModule.isEmpty(), "ZUZUZOZO_ENGINE_MODULE names the built module (ctest sets it)");
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(m_root->isValid());
    qputenv("HOME", m_root->root().toLocal8Bit());
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(socket.localPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
}

void TestPackageEngineLoader::init()
{
    PackageEngineLoader::setFactory(nullptr);
    g_warnings.clear();
    qInstallMessageHandler(keepWarnings);
}

void TestPackageEngineLoader::cleanup()
{
    qInstallMessageHandler(nullptr);
}

void TestPackageEngineLoader::useModule(const QString &path)
{
    qputenv("ZUZUZOZO_ENGINE_MODULE", QFile::encodeName(path));
}

void TestPackageEngineLoader::unusableModuleIsRefusedWithItsPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << m_root->path(QStringLiteral("/modules/apt-engine.so"))
                             << QStringLiteral("cannot load");
    const QString text = m_root->path(QStringLiteral("/text/apt-engine.so"));
    QVERIFY(m_root->writeFile(QStringLiteral("/text/apt-engine.so"), "not a shared object\n"));
    QTest::newRow("not a shared object") << text << QStringLiteral("cannot load");
    const QString other = QLibraryInfo::location(QLibraryInfo::PluginsPath)
                          + QStringLiteral("/imageformats/libqgif.so");
    if (QFile::exists(other))
        QTest::newRow("another kind of plugin") << other << QStringLiteral("is not a package engine");
}

void TestPackageEngineLoader::unusableModuleIsRefusedWithItsPath()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    useModule(path);
    QString error;
    QVERIFY(PackageEngineLoader::factory(&error) == nullptr);
    QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
    QVERIFY(!mapsLibrary("libapt-pkg.so"));
}

// The callback comes all the same, and the reason is there for the request.
void TestPackageEngineLoader::preloadOfUnusableModuleStillCallsBack()
{
    const QString missing = m_root->path(QStringLiteral("/modules/apt-engine.so"));
    useModule(missing);
    PreloadWatch watch;
    watch.start();
    QTRY_VERIFY(watch.calledOn != nullptr);
    QCOMPARE(watch.calledOn, QThread::currentThread());
    QString error;
    QVERIFY(PackageEngineLoader::factory(&error) == nullptr);
    QVERIFY2(error.contains(missing), qPrintable(error));
}

// Programs that link the engine never load the module, preloaded or not.
void TestPackageEngineLoader::preloadLeavesASetFactoryAlone()
{
    useModule(QFile::decodeName(m_builtModule));
    CountingFactory linked;
    PackageEngineLoader::setFactory(&linked);
    PreloadWatch watch;
    watch.start();
    QTRY_VERIFY(watch.calledOn != nullptr);
    QVERIFY(!mapsLibrary("libapt-pkg.so"));
    QString error;
    QCOMPARE(PackageEngineLoader::factory(&error), &linked);
    QCOMPARE(linked.created, 0);
}

// The cards make the task manager while the home page fills: it comes
// without its engine, which starts at startEngine() (once the fill has
// settled), before the first request; without a module, that start says why.
void TestPackageEngineLoader::taskManagerStartsItsEngineWhenAsked()
{
    const QString missing = m_root->path(QStringLiteral("/modules/apt-engine.so"));
    useModule(missing);
    TaskManager *tm = TaskManager::instance();
    int installed = -1;
    int state = -1;
    tm->getTaskStatus(QStringLiteral("zz-calendar"), &installed, &state);
    QCOMPARE(installed, 0);
    QCOMPARE(state, int(TaskNone));
    // A load on the loader thread and its answer here, started after the
    // task manager: an engine started with it would have been tried by now.
    PreloadWatch later;
    later.start();
    QTRY_VERIFY(later.calledOn != nullptr);
    QCoreApplication::processEvents();
    QVERIFY2(!g_warnings.join(QLatin1Char('\n')).contains(missing), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    tm->startEngine();
    QTRY_VERIFY2(g_warnings.join(QLatin1Char('\n')).contains(missing), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestPackageEngineLoader::taskFailsWithoutEngine_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("isInstall");
    QTest::newRow("install") << 0 << int(TaskInstallFailed) << true;
    QTest::newRow("remove") << 1 << int(TaskRemoveFailed) << false;
    QTest::newRow("upgrade") << 2 << int(TaskUpgradeFailed) << true;
}

// The task manager starts without its engine and fails every request at
// once; the module could still appear later, so each request tries again.
void TestPackageEngineLoader::taskFailsWithoutEngine()
{
    QFETCH(int, request);
    QFETCH(int, failed);
    QFETCH(bool, isInstall);
    const QString missing = m_root->path(QStringLiteral("/modules/apt-engine.so"));
    useModule(missing);
    TaskManager *tm = TaskManager::instance();
    QSignalSpy changes(tm, &TaskManager::dataChanged);
    QSignalSpy notices(tm, &TaskManager::resultNotice);
    AppInfo info;
    info.id = QStringLiteral("1");
    info.pkgName = QStringLiteral("zz-calendar-%1").arg(request);
    info.name = QStringLiteral("日历");

    if (request == 0)
        tm->installPackage(info);
    else if (request == 1)
        tm->removePackage(info);
    else
        tm->upgradePackage(info);

    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(1).toInt(), failed);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first(), (QVariantList{info.name, isInstall, false}));
    QList<TaskInfo> finished;
    tm->getTaskList(&finished, true);
    const auto task = std::find_if(finished.cbegin(), finished.cend(),
                                   [&](const TaskInfo &t) { return t.info.pkgName == info.pkgName; });
    QVERIFY(task != finished.cend());
    QCOMPARE(task->errorCode, int(QApt::EngineUnavailable));
    const QString logged = g_warnings.join(QLatin1Char('\n'));
    QVERIFY2(logged.contains(info.pkgName) && logged.contains(missing), qPrintable(logged));
    QVERIFY(!tm->cancelTask(info.pkgName));
    QVERIFY(!mapsLibrary("libapt-pkg.so"));
}

// Loaded ahead as the task manager does: the preload alone maps apt, and
// the module's object is made afterwards, on the thread that asks for it.
void TestPackageEngineLoader::moduleBringsAptOnlyWhenLoaded()
{
    useModule(QFile::decodeName(m_builtModule));
    QVERIFY(!mapsLibrary("libapt-pkg.so"));
    PreloadWatch watch;
    watch.start();
    QTRY_VERIFY(watch.calledOn != nullptr);
    QCOMPARE(watch.calledOn, QThread::currentThread());
    QVERIFY(mapsLibrary("libapt-pkg.so"));
    QString error;
    PackageEngineFactory *factory = PackageEngineLoader::factory(&error);
    QVERIFY2(factory != nullptr, qPrintable(error));
    QCOMPARE(dynamic_cast<QObject *>(factory)->thread(), QThread::currentThread());
    QCOMPARE(PackageEngineLoader::factory(&error), factory);
}

// A request right after the preload has started gets the engine, never a
// failure because the library is still on its way.
void TestPackageEngineLoader::factoryDuringPreloadWaitsForIt()
{
    useModule(QFile::decodeName(m_builtModule));
    PreloadWatch watch;
    watch.start();
    QString error;
    QVERIFY2(PackageEngineLoader::factory(&error) != nullptr, qPrintable(error));
    QTRY_VERIFY(watch.calledOn != nullptr);
}

// Through the module's own engine: a refused request reaches the listener.
void TestPackageEngineLoader::moduleEngineReportsToItsListener()
{
    useModule(QFile::decodeName(m_builtModule));
    QString error;
    PackageEngineFactory *factory = PackageEngineLoader::factory(&error);
    QVERIFY2(factory != nullptr, qPrintable(error));
    RecordingListener listener;
    std::unique_ptr<PackageEngine> engine(
        factory->createEngine(m_root->root() + QStringLiteral("/.zebpkg"), 2, &listener,
                              QThread::currentThread()));
    engine->remove(QStringLiteral("Not A Package"), {});
    engine->upgrade(QStringLiteral("../zz-calendar"));
    QTRY_COMPARE(listener.errors.size(), 2);
    QCOMPARE(listener.errors.at(0).pkg, QStringLiteral("Not A Package"));
    QCOMPARE(listener.errors.at(1).pkg, QStringLiteral("../zz-calendar"));
    QCOMPARE(listener.errors.at(0).code, int(QApt::DaemonFailed));
}

ZZ_TEST_GUILESS_MAIN(TestPackageEngineLoader)
#include "TestPackageEngineLoader.moc"
