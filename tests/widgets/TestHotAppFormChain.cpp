// App cards on the whole install chain, as a desktop user runs it: the real
// task manager in this process (uid 65534), the real system service on a
// private bus with a polkit stand-in that consents, the sample store server
// and its apt repository, and the package script through the stub launcher
// in place of pkexec.
#include "client/package/taskmanager.h"
#include "client/shell/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/hotappform.h"
#include "tests/package/storeaptroot.h"
#include "tests/service/servicefixture.h"
#include "tests/widgets/widgettestkit.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t DesktopUser = 65534;

QString face(const HotAppForm &card)
{
    return WidgetTestKit::face(card.actionArea());
}

void fill(HotAppForm &card, const QString &pkg, const QString &id)
{
    card.setInfo(g_defaultIcon, pkg, QStringLiteral("简介"), 6, 1, 1024, pkg, id, 0, 0, QString());
}

} // namespace

class TestHotAppFormChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void installWalksThroughTheFaces();
    void pauseKeepsTheRingDeleteShowsInstall();

private:
    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<StoreAptRoot> apt;
    QTemporaryDir tools;
};

void TestHotAppFormChain::initTestCase()
{
    QVERIFY2(geteuid() == 0, "runs as root and acts as an ordinary desktop user");
    service.reset(new ServiceFixture);
    TestEnv::TempRoot &root = service->root();
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    root.writeFile("/etc/zuzuzozo/client.conf",
                   "[service]\nappId=" + ServiceFixture::appId.toLatin1()
                       + "\nappSecret=" + ServiceFixture::secret.toLatin1() + "\n");
    apt.reset(new StoreAptRoot(root.root()));
    QVERIFY(apt->setUp());
    QVERIFY(apt->server.writeServerConfig(root.appDir()));
    for (const char *script : {"apt-get-bash.py", "aptfix.sh", "shortcut.sh", "rmshortcut.sh"}) {
        const QString target = root.appDir() + QLatin1Char('/') + QLatin1String(script);
        QVERIFY(QFile::copy(TestEnv::sourceDir() + "/dist/" + script, target));
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner
                                          | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    QCOMPARE(TestEnv::run(TestEnv::builtProgram("zz-catalogue-builder"),
                          {"--catalogue", TestEnv::sourceDir() + "/tools/sample-server/catalogue.json",
                           "--out", root.appDir()}),
             0);

    ::chmod(QFile::encodeName(tools.path()).constData(), 0755);
    const QString launcherScript = tools.path() + "/elevate.sh";
    QFile f(launcherScript);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec setpriv --reuid=0 --regid=0 --keep-groups -- "
            + QFile::encodeName(TestEnv::sourceDir()) + "/tests/package/stub-launcher.sh \"$@\"\n");
    f.close();
    ::chmod(QFile::encodeName(launcherScript).constData(), 0755);
    qputenv("ZUZUZOZO_LAUNCHER", launcherScript.toLocal8Bit());
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(WidgetTestKit::freeUdpPort()));

    QVERIFY(service->bus().startPolkit());
    QVERIFY(service->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell", "org.polkit.vamzuzuzozo.syncrepo",
                                       "org.polkit.vamzuzuzozo.installedapp",
                                       "org.polkit.vamzuzuzozo.removedapp",
                                       "org.polkit.vamzuzuzozo.ignoreappupgrade"}));
    QVERIFY(service->start({"ZUZUZOZO_TEST_SYNC_INTERVAL_MS=500", "ZUZUZOZO_TEST_LOCAL_DELAY_MS=0"}));

    const QString home = root.path("/nonexistent");
    QVERIFY(QDir().mkpath(home + "/Desktop"));
    QCOMPARE(TestEnv::run("chown", {"-R", QStringLiteral("%1:%1").arg(DesktopUser), home}), 0);
    ::chmod(QFile::encodeName(root.path("/var/lock")).constData(), 0777);
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    setegid(DesktopUser);
    seteuid(DesktopUser);
    TaskManager::instance();
}

void TestHotAppFormChain::cleanupTestCase()
{
    seteuid(0);
    setegid(0);
    if (service)
        service->stop();
}

void TestHotAppFormChain::installWalksThroughTheFaces()
{
    HotAppForm card, other;
    fill(card, "zz-calendar", "1007");
    fill(other, "zz-pdfview", "1005");
    auto *gone = new HotAppForm;
    fill(*gone, "zz-calendar", "1007");
    delete gone; // never called again, whatever its package does
    card.show();
    other.show();
    QCOMPARE(face(card), QStringLiteral("安装"));
    QSignalSpy faces(card.actionArea(), &AppActionArea::faceChanged);
    QSignalSpy otherFaces(other.actionArea(), &AppActionArea::faceChanged);
    const QList<QWidget *> otherWidgets = other.findChildren<QWidget *>();

    // The install request reports "waiting" at once, so the click replaces
    // its own button while it is being handled.
    QTest::mouseClick(card.findChild<QPushButton *>("appAction_pushButton"), Qt::LeftButton);
    QCOMPARE(face(card), QStringLiteral("ring"));
    QTRY_VERIFY_WITH_TIMEOUT(face(card) == QStringLiteral("打开") || face(card) == QStringLiteral("安装"),
                             180000);
    QList<int> shown;
    for (const QList<QVariant> &args : qAsConst(faces))
        shown << args.at(0).toInt();
    QCOMPARE(shown, (QList<int>{Downloading, Installing, Installed}));
    QCOMPARE(face(card), QStringLiteral("打开"));
    QCOMPARE(otherFaces.count(), 0);
    QCOMPARE(other.findChildren<QWidget *>(), otherWidgets);
    QCOMPARE(face(other), QStringLiteral("安装"));
}

void TestHotAppFormChain::pauseKeepsTheRingDeleteShowsInstall()
{
    const QString pkg = QStringLiteral("zz-musicbox");
    QVERIFY(apt->server.setFault("/repo/./zz-musicbox_3.4-2_all.deb", "delay", 20000));
    HotAppForm card;
    fill(card, pkg, "1016");
    card.show();
    QTest::mouseClick(card.findChild<QPushButton *>("appAction_pushButton"), Qt::LeftButton);
    RingProcessButton *ring = card.actionArea()->ring();
    QVERIFY(ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));

    QTest::mouseClick(ring, Qt::LeftButton);
    int installed = 0, state = 0;
    TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(state, int(TaskPaused));
    QCOMPARE(card.actionArea()->ring(), ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));

    QTest::mouseClick(card.findChild<QPushButton *>("delete_pushButton"), Qt::LeftButton);
    QCOMPARE(face(card), QStringLiteral("安装"));
    TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(state, int(TaskCancelled));
    apt->server.clearFaults();
}

QTEST_MAIN(TestHotAppFormChain)
#include "TestHotAppFormChain.moc"
