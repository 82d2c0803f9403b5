// The real pril-zuzuzozo on a private X display with openbox, in a temporary
// root against the sample store server: the window it maps, the fonts of its
// text, the environment of the programs it starts, the exact "-v" switch,
// the single instance that brings the first window back, and the window
// manager's close request.
#include "tests/support/helddpkg.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay.h"
#include "tests/shell/wmcontrol.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

class TestClientStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mapsTheWindow();
    void chineseTextInChineseFonts();
    void startedProgramsGetTheDesktopEnvironment();
    void noProgramStartsBeforeTheMap();
    void fontConfigurationBuiltOnce();
    void debugSwitch_data();
    void debugSwitch();
    void secondInstanceEnds();
    void secondStartRestoresTheWindow_data();
    void secondStartRestoresTheWindow();
    void windowManagerCloseExits();
    void mapsWhileDpkgIsSlow();

private:
    // `extra` sets variables of the client's environment; an empty value
    // removes one.
    QProcess *start(const QStringList &args, const QByteArray &path = QByteArray(),
                    const QMap<QString, QString> &extra = {});
    QSize mappedWindowSize() const;
    bool waitForWindow();
    void stop(QProcess *client);

    unsigned long managedWindow() const;

    TestEnv::XDisplay display;
    std::unique_ptr<WmControl> wm;
    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
    QList<QProcess *> clients;
};

void TestClientStartup::initTestCase()
{
    QVERIFY2(display.start(1920, 1080, true), qPrintable(display.errorString()));
    wm.reset(new WmControl(display.display()));
    QVERIFY(wm->isValid());
    root.reset(new TestEnv::TempRoot);
    QVERIFY(QDir().mkpath(root->path("/var/run/lock"))); // the instance lock
    QVERIFY(server.start());
    QVERIFY(server.writeServerConfig(root->appDir()));
    QVERIFY(!TestEnv::builtProgram("pril-zuzuzozo").isEmpty());
}

void TestClientStartup::cleanup()
{
    for (QProcess *client : clients)
        stop(client);
    clients.clear();
}

QProcess *TestClientStartup::start(const QStringList &args, const QByteArray &path,
                                   const QMap<QString, QString> &extra)
{
    auto *client = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!path.isEmpty())
        env.insert("PATH", QString::fromLocal8Bit(path));
    env.insert("DISPLAY", display.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", root->root() + "/home");
    env.insert("XDG_RUNTIME_DIR", root->root() + "/run");
    QDir().mkpath(root->root() + "/run");
    QFile::setPermissions(root->root() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    client->setProcessEnvironment(env);
    client->start(TestEnv::builtProgram("pril-zuzuzozo"), args);
    clients << client;
    return client;
}

// The size of the top-level window titled "软件中心", invalid while none.
QSize TestClientStartup::mappedWindowSize() const
{
    QByteArray tree;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xwininfo;
    env.insert("DISPLAY", display.display());
    xwininfo.setProcessEnvironment(env);
    xwininfo.start("xwininfo", {"-root", "-tree"});
    xwininfo.waitForFinished(30000);
    const QString text = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("\"软件中心\".*\\s(\\d+)x(\\d+)\\+"));
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

bool TestClientStartup::waitForWindow()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        if (mappedWindowSize().isValid())
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The window openbox manages for the client, once there is one.
unsigned long TestClientStartup::managedWindow() const
{
    unsigned long id = 0;
    return QTest::qWaitFor([&] { return (id = wm->findClient(QStringLiteral("软件中心"))) != 0; }, 60000)
               ? id
               : 0;
}

void TestClientStartup::stop(QProcess *client)
{
    if (client->state() != QProcess::NotRunning) {
        client->terminate();
        if (!client->waitForFinished(30000)) {
            client->kill();
            client->waitForFinished(30000);
        }
    }
    delete client;
}

namespace {

// What the running client has mapped, empty when it cannot be read.
QByteArray mappedFiles(const QProcess *client)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(client->processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The file fontconfig picks for a pattern under a locale without Chinese.
QString fontFile(const QString &pattern)
{
    QProcess match;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FC_LANG");
    env.remove("LC_ALL");
    env.insert("LANG", "C.UTF-8");
    match.setProcessEnvironment(env);
    match.start("fc-match", {"-f", "%{file}", pattern});
    match.waitForFinished(30000);
    return QString::fromLocal8Bit(match.readAllStandardOutput());
}

} // namespace

void TestClientStartup::mapsTheWindow()
{
    QProcess *client = start({});
    QVERIFY(waitForWindow());
    QCOMPARE(mappedWindowSize(), QSize(1016, 635));
    // A widgets-only window needs no OpenGL driver.
    const QByteArray mapped = mappedFiles(client);
    QVERIFY(!mapped.isEmpty());
    QVERIFY(!mapped.contains("_dri.so"));
}

// The interface is Simplified Chinese: under a locale without Chinese its
// text still comes in the desktop's Chinese sans-serif font, which has the
// Latin letters too, not in the locale's Latin font with a fallback.
void TestClientStartup::chineseTextInChineseFonts()
{
    const QString chinese = fontFile("sans-serif:lang=zh-cn");
    const QString latin = fontFile("sans-serif");
    QVERIFY2(!chinese.isEmpty() && !latin.isEmpty(), "fc-match found no font");
    if (chinese == latin)
        QSKIP("this machine's sans-serif font is its Chinese font");
    QProcess *client = start({}, QByteArray(), {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"FC_LANG", ""}});
    QVERIFY(waitForWindow());
    const QByteArray mapped = mappedFiles(client);
    QVERIFY(!mapped.isEmpty());
    QVERIFY2(mapped.contains(chinese.toLocal8Bit()), qPrintable(chinese));
    QVERIFY2(!mapped.contains(latin.toLocal8Bit()), qPrintable(latin));
}

// What the client sets for its own start (no OpenGL, Chinese font matching)
// is gone from the programs it starts, and what it holds back for its own
// start (the session manager) comes back: here the package script's
// launcher, started once the window is up. Every change of the environment
// is made before the client's first thread starts (a preloaded watch tells
// of any made beside other threads).
void TestClientStartup::startedProgramsGetTheDesktopEnvironment()
{
    const QString seen = root->root() + "/launcher-env";
    QVERIFY(root->writeFile("/env-launcher.sh",
                            QStringLiteral("#!/bin/sh\nenv > '%1.part' && mv '%1.part' '%1'\n").arg(seen).toUtf8()));
    const QString launcher = root->root() + "/env-launcher.sh";
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
    const QString sessionManager = QStringLiteral("local/zz-test:@/tmp/.ICE-unix/zz-none");
    QProcess *client = start({}, QByteArray(),
                             {{"ZUZUZOZO_LAUNCHER", launcher},
                              {"QT_XCB_GL_INTEGRATION", ""},
                              {"FC_LANG", ""},
                              {"SESSION_MANAGER", sessionManager},
                              {"LD_PRELOAD", QStringLiteral(ZZ_ENVWATCH)}});
    QVERIFY(waitForWindow());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 60000);
    QFile env(seen);
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QByteArray variables = "\n" + env.readAll();
    QVERIFY2(variables.contains("\nHOME="), variables.constData());
    QVERIFY2(!variables.contains("\nFC_LANG="), variables.constData());
    QVERIFY2(!variables.contains("\nQT_XCB_GL_INTEGRATION="), variables.constData());
    QVERIFY2(variables.contains("\nSESSION_MANAGER=" + sessionManager.toUtf8() + "\n"),
             variables.constData());
    QVERIFY2(!variables.contains("\nZUZUZOZO_START_CHOICES="), variables.constData());
    QVERIFY2(!variables.contains("\nZUZUZOZO_HELD_"), variables.constData());
    const QByteArray errors = client->readAllStandardError();
    QVERIFY2(!errors.contains("envwatch:"), errors.constData());
}

// A child forked before the window's map costs the start its fork and the
// window's thread its copy-on-write faults: every program the client starts
// (system facts, the store version, the package script's launcher) comes
// after the map was asked for.
void TestClientStartup::noProgramStartsBeforeTheMap()
{
    const QString children = root->root() + "/children.log";
    QFile::remove(children);
    const QString started = root->root() + "/launcher-started";
    QFile::remove(started);
    QVERIFY(root->writeFile("/touch-launcher.sh",
                            QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(started).toUtf8()));
    const QString launcher = root->root() + "/touch-launcher.sh";
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
    server.clearLog();
    start({}, QByteArray(),
          {{"ZUZUZOZO_LAUNCHER", launcher},
           {"LD_PRELOAD", QStringLiteral(ZZ_CHILDWATCH)},
           {"ZZ_CHILDWATCH_LOG", children}});
    QVERIFY(waitForWindow());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 60000);
    // The home page's requests carry the system facts, gathered by commands.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestLog().size() > 2, 60000);
    QFile log(children);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArrayList lines = log.readAll().split('\n');
    QVERIFY(lines.size() > 1);
    for (const QByteArray &line : lines)
        QVERIFY2(line.isEmpty() || line.startsWith("after "), line.constData());
}

// Fontconfig builds its configuration on first use, from any thread, and a
// thread that asks while another is still building builds one of its own:
// the first widget must not build a second beside the font warm-up's.
// Without a display to connect to, the GUI thread gets there soonest.
void TestClientStartup::fontConfigurationBuiltOnce()
{
    QProcess *client = start({"-v"}, QByteArray(), {{"QT_QPA_PLATFORM", "offscreen"}, {"FC_DEBUG", "1024"}});
    QByteArray log;
    QVERIFY(QTest::qWaitFor([&] {
        log += client->readAllStandardError();
        return log.contains("on_hot_pushButton_clicked::");
    }, 60000));
    client->terminate();
    QVERIFY(client->waitForFinished(60000));
    const QString loads = QString::fromLocal8Bit(client->readAllStandardOutput());
    const QRegularExpression mainFile(QStringLiteral("Loading config file from \\S*/fonts\\.conf$"),
                                      QRegularExpression::MultilineOption);
    QCOMPARE(loads.count(mainFile), 1);
}

void TestClientStartup::debugSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("debug");
    QTest::newRow("-v") << QStringList{"-v"} << true;
    QTest::newRow("-vv") << QStringList{"-vv"} << false;
    QTest::newRow("x -v") << QStringList{"x", "-v"} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void TestClientStartup::debugSwitch()
{
    QFETCH(QStringList, args);
    QProcess *client = start(args);
    QVERIFY(waitForWindow());
    client->terminate();
    QVERIFY(client->waitForFinished(60000));
    const QByteArray output = client->readAllStandardError() + client->readAllStandardOutput();
    QFETCH(bool, debug);
    QCOMPARE(output.contains("on_hot_pushButton_clicked::"), debug);
}

void TestClientStartup::secondInstanceEnds()
{
    start({});
    QVERIFY(waitForWindow());
    QProcess *second = start({});
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 1);
    QVERIFY(second->readAllStandardError().contains("varerevuva is running..."));
}

void TestClientStartup::secondStartRestoresTheWindow_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::newRow("minimised") << QByteArray("_NET_WM_STATE_HIDDEN");
    QTest::newRow("maximised") << QByteArray("_NET_WM_STATE_MAXIMIZED_VERT");
}

// A second start finds the first window minimised or maximised (as openbox
// put it) and brings it back in its normal state.
void TestClientStartup::secondStartRestoresTheWindow()
{
    QFETCH(QByteArray, state);
    start({});
    unsigned long window = managedWindow();
    QVERIFY(window);
    if (state == "_NET_WM_STATE_HIDDEN")
        wm->requestMinimized(window);
    else
        wm->requestMaximized(window, true);
    QTRY_VERIFY_WITH_TIMEOUT(wm->state(window).contains(state), 60000);

    QProcess *second = start({});
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 1);
    // Looked up again, as a pager would.
    QTRY_VERIFY_WITH_TIMEOUT((window = wm->findClient(QStringLiteral("软件中心"))) != 0
                                 && !wm->isHidden(window) && !wm->isMaximized(window),
                             60000);
    // Normal size: the content's 1016x635, plus the frame's 5-pixel shadow
    // margin that a restored frame gets back.
    const QSize size = mappedWindowSize();
    QVERIFY2(size.width() <= 1026 && size.height() <= 645, qPrintable(QStringLiteral("%1x%2")
                                                                       .arg(size.width()).arg(size.height())));
}

// With no task running the window manager's close ends the client with 0.
void TestClientStartup::windowManagerCloseExits()
{
    QProcess *client = start({});
    const unsigned long window = managedWindow();
    QVERIFY(window);
    wm->requestClose(window);
    QVERIFY(client->waitForFinished(60000));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
}

// dpkg may take long to answer: the window maps while the store's version
// query still runs, and the home page's requests go out with its answer.
void TestClientStartup::mapsWhileDpkgIsSlow()
{
    TestEnv::HeldDpkg dpkg(*root, QStringLiteral("7.1-slow"));
    QVERIFY(dpkg.isValid());
    server.clearLog();
    start({}, dpkg.searchPath());
    const qint64 held = dpkg.waitForHeldQuery();
    QVERIFY(waitForWindow());
    QVERIFY(TestEnv::HeldDpkg::isRunning(held));

    dpkg.release();
    // The store's REST requests (the heartbeat carries no system facts).
    const auto storeRequests = [this] {
        QList<QJsonObject> requests;
        for (const QJsonValue &entry : server.requestLog()) {
            const QJsonObject request = entry.toObject();
            const QString path = request.value("path").toString();
            if (path.startsWith("/VAM_DudoDavuDevozu/") && !path.endsWith("/checkNet"))
                requests << request;
        }
        return requests;
    };
    const auto homeLoaded = [&storeRequests] {
        for (const QJsonObject &request : storeRequests()) {
            if (request.value("path").toString().endsWith("/software/advertise/queryAllList"))
                return true;
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor(homeLoaded, 60000));
    for (const QJsonObject &request : storeRequests()) {
        const QVariantMap headers = request.value("headers").toObject().toVariantMap();
        QString version;
        for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
            if (it.key().compare("tundleVersion", Qt::CaseInsensitive) == 0)
                version = it.value().toString();
        }
        QVERIFY2(version == "7.1-slow", qPrintable(request.value("path").toString()));
    }
}

ZZ_TEST_GUILESS_MAIN(TestClientStartup)
#include "TestClientStartup.moc"
