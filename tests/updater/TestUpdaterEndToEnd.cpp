#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "tests/support/aptroot.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay.h"
#include "tests/updater/debfixture.h"
#include "tests/updater/xtools.h"

using namespace UpdaterDebs;

namespace {

const int kWait = 60000;

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The store updates itself as a user sees it: the package of version
// 1.9.0-1 installed by apt-get from the sample server's repository into a
// temporary root, its client asking for the update, the updater replacing
// it with 2.0.0-1 through the real package script and starting the new
// client. The client is a stand-in program packaged as pril-zuzuzozo.
class TestUpdaterEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void updateFromRepository();
};

void TestUpdaterEndToEnd::updateFromRepository()
{
    const QStringList systemBefore = systemSnapshot();
    SampleServer server({QStringLiteral("--add-deb"), deb(QStringLiteral("1.9.0-1")),
                         QStringLiteral("--add-deb"), deb(QStringLiteral("2.0.0-1"))});
    QVERIFY(server.start(kWait * 5));

    QTemporaryDir dir;
    TestApt::AptRoot root(dir.path());
    QVERIFY(!server.aptRepoUrl().isEmpty());
    QVERIFY(root.prepare({QStringLiteral("deb [trusted=yes] %1 ./").arg(server.aptRepoUrl())}));
    QVERIFY(addDependencies(root, deb(QStringLiteral("1.9.0-1"))));
    QByteArray out;
    QVERIFY2(root.update(true, &out), out.constData());
    QVERIFY2(root.apt(QStringLiteral("apt-get"), {"install", "-y", "-q", "zeb-zuzuzozo=1.9.0-1"}, &out) == 0,
             out.constData());
    QCOMPARE(installedVersion(root), QStringLiteral("1.9.0-1"));
    QCOMPARE(root.apt(QStringLiteral("apt-get"), {"clean"}), 0);
    QCOMPARE(QDir(root.path(QStringLiteral("/var/cache/apt/archives"))).entryList({"*.deb"}).size(), 0);
    QVERIFY(QFile::link(QStringLiteral("/proc"), root.path(QStringLiteral("/proc"))));

    TestEnv::XDisplay x;
    QVERIFY2(x.start(1280, 800, true), qPrintable(x.errorString()));
    x.exportToEnvironment();

    // pkexec's stand-in runs the script once the window has been looked at.
    const QString gate = dir.filePath(QStringLiteral("gate"));
    const QString launcher = dir.filePath(QStringLiteral("launcher.sh"));
    QFile launcherFile(launcher);
    QVERIFY(launcherFile.open(QIODevice::WriteOnly));
    // It gives up when the test has ended without opening the gate.
    launcherFile.write("#!/bin/sh\nwhile [ ! -e '" + gate.toUtf8() + "' ]; do\n"
                       "  [ -d '" + dir.path().toUtf8() + "' ] || exit 1\n  sleep 0.05\ndone\n"
                       "exec \"$@\"\n");
    launcherFile.close();
    launcherFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString events = dir.filePath(QStringLiteral("events"));
    QProcessEnvironment env = root.environment();
    env.remove(QStringLiteral("ZUZUZOZO_APP_DIR"));
    env.remove(QStringLiteral("LC_ALL")); // the window title is matched as UTF-8
    env.insert(QStringLiteral("ZUZUZOZO_ROOT"), root.root());
    env.insert(QStringLiteral("ZUZUZOZO_LAUNCHER"), launcher);
    env.insert(QStringLiteral("ZZ_EVENTS"), events);
    env.insert(QStringLiteral("ZZ_CLIENT_ASK_UPDATE"), QStringLiteral("1"));
    const QString app = root.path(appDir());

    // A file, not a pipe: the updater the client starts writes there too,
    // after the client has ended, and its lines tell a failure's story.
    const QString output = dir.filePath(QStringLiteral("output"));
    auto story = [&] {
        return (linesOf(output) + linesOf(events)).join(QLatin1Char('\n')).toUtf8();
    };
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setStandardOutputFile(output);
    client.start(app + QStringLiteral("/pril-zuzuzozo"), QStringList());
    QVERIFY(client.waitForStarted(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(output).contains(QStringLiteral("应用商店有更新，是否现在升级？")), kWait);

    const QByteArray window = XTools::waitForWindow(QStringLiteral("软件更新"));
    QVERIFY2(!window.isEmpty(), story().constData());
    // "确认" ended the client before anything was installed.
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(events).contains(QStringLiteral("CLIENT-EXIT")), kWait);
    QCOMPARE(client.state() == QProcess::NotRunning || client.waitForFinished(kWait), true);
    const QString title = QStringLiteral("软件更新");
    QRect placed;
    QTRY_VERIFY2_WITH_TIMEOUT(XTools::isPlacedOnScreen(placed = XTools::geometryOfNamed(title)),
                              qPrintable(XTools::describe(placed) + QStringLiteral("\n")
                                         + QString::fromUtf8(story())),
                              kWait);
    qInfo() << "the updater window was placed at" << placed;
    QTest::qWait(300);
    QVERIFY(XTools::screenshot(QStringLiteral("end-to-end-updating.png")));
    // Up and left, or down and right when the window lies too near the top.
    const QPoint grip = placed.topLeft() + QPoint(145, 20);
    XTools::drag(grip, grip + (placed.y() >= 76 ? QPoint(-100, -76) : QPoint(100, 76)));
    QTRY_VERIFY_WITH_TIMEOUT(XTools::geometryOfNamed(title).topLeft() != placed.topLeft(), kWait);

    QFile(gate).open(QIODevice::WriteOnly);
    QTRY_VERIFY2_WITH_TIMEOUT(linesOf(events).filter(QStringLiteral("CLIENT-START")).size() == 2,
                              story().constData(), kWait * 3);
    QCOMPARE(installedVersion(root), QStringLiteral("2.0.0-1"));

    // The new client runs from the application directory.
    const QStringList started = linesOf(events).filter(QStringLiteral("CLIENT-START"));
    const pid_t pid = pid_t(started.last().section(QLatin1Char(' '), 1, 1).toInt());
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)),
             QFileInfo(app + QStringLiteral("/pril-zuzuzozo")).canonicalFilePath());
    ::kill(pid, SIGTERM);

    // apt fetched 2.0.0-1 itself.
    bool fetched = false;
    for (const QJsonValue &request : server.requestLog())
        fetched |= request.toObject().value(QStringLiteral("path")).toString().endsWith(
            QStringLiteral("/zeb-zuzuzozo_2.0.0-1_%1.deb").arg(TestApt::nativeArch()));
    QVERIFY(fetched);
    QCOMPARE(systemSnapshot(), systemBefore);
}

ZZ_TEST_GUILESS_MAIN(TestUpdaterEndToEnd)
#include "TestUpdaterEndToEnd.moc"
