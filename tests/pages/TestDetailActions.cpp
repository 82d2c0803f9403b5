// The detail page's action area over the real task manager: the sample
// store's repository, the real system service on a private bus, and the
// package script through the stub launcher, with this process acting as an
// ordinary desktop user (as in the task chain test).
#include "client/package/taskmanager.h"
#include "client/pages/swappdetailw.h"
#include "client/shell/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/package/storeaptroot.h"
#include "tests/service/servicefixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t DesktopUser = 65534;

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

bool makeExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

} // namespace

class TestDetailActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void installRunsThroughTheArea();
    void deleteCancelsTheDownload();

private:
    QString face() const;
    void openApp(const QString &id, const QString &expectedFace);
    QPushButton *actionButton() const;
    RingProcessButton *ring() const;

    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<StoreAptRoot> apt;
    QTemporaryDir tools;
    std::unique_ptr<SwAppDetailW> page;
    QStringList faces;
};

void TestDetailActions::initTestCase()
{
    QVERIFY2(geteuid() == 0, "runs as root and acts as an ordinary desktop user");
    initShellResources();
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
        QVERIFY(makeExecutable(target));
    }
    QCOMPARE(TestEnv::run(TestEnv::builtProgram("zz-catalogue-builder"),
                          {"--catalogue", TestEnv::sourceDir() + "/tools/sample-server/catalogue.json",
                           "--out", root.appDir()}),
             0);

    // pkexec's part: the package script runs as root through the stub launcher.
    QVERIFY(makeExecutable(tools.path()));
    const QString launcher = tools.path() + "/elevate.sh";
    QFile f(launcher);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec setpriv --reuid=0 --regid=0 --keep-groups -- "
            + QFile::encodeName(TestEnv::sourceDir()) + "/tests/package/stub-launcher.sh \"$@\"\n");
    f.close();
    QVERIFY(makeExecutable(launcher));
    qputenv("ZUZUZOZO_LAUNCHER", launcher.toLocal8Bit());
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    QVERIFY(service->bus().startPolkit());
    QVERIFY(service->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell",
                                       "org.polkit.vamzuzuzozo.syncrepo",
                                       "org.polkit.vamzuzuzozo.installedapp",
                                       "org.polkit.vamzuzuzozo.removedapp"}));
    QVERIFY(service->start({"ZUZUZOZO_TEST_SYNC_INTERVAL_MS=500", "ZUZUZOZO_TEST_LOCAL_DELAY_MS=0"}));

    // The desktop user, with a home of its own.
    const QString home = root.path("/nonexistent");
    QVERIFY(QDir().mkpath(home + "/.config"));
    QCOMPARE(TestEnv::run("chown", {"-R", QStringLiteral("%1:%1").arg(DesktopUser), home}), 0);
    ::chmod(QFile::encodeName(root.path("/var/lock")).constData(), 0777);
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    setegid(DesktopUser);
    seteuid(DesktopUser);
}

void TestDetailActions::cleanupTestCase()
{
    seteuid(0);
    setegid(0);
    if (service)
        service->stop();
}

void TestDetailActions::init()
{
    apt->server.clearFaults();
    faces.clear();
    page.reset(new SwAppDetailW);
    // Every face the action area shows, in order, as the task moves.
    connect(page->findChild<AppActionArea *>(), &AppActionArea::faceChanged, this, [this] {
        const QString now = face();
        if (faces.isEmpty() || faces.last() != now)
            faces << now;
    });
    page->resize(832, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void TestDetailActions::cleanup()
{
    page.reset();
}

// What the action area shows: "ring", or the text of its button or label.
QString TestDetailActions::face() const
{
    if (!page)
        return QString();
    auto *area = page->findChild<QWidget *>("detailTop_up_action_widget");
    QStringList shown;
    for (QWidget *w : area->findChildren<QWidget *>()) {
        if (w->isHidden())
            continue;
        if (qobject_cast<RingProcessButton *>(w))
            shown << QStringLiteral("ring");
        else if (auto *label = qobject_cast<QLabel *>(w))
            shown << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(w); button && !button->text().isEmpty())
            shown << button->text();
    }
    return shown.join(QLatin1Char('+'));
}

void TestDetailActions::openApp(const QString &id, const QString &expectedFace)
{
    page->refresh(id);
    QTRY_COMPARE_WITH_TIMEOUT(face(), expectedFace, 60000);
}

QPushButton *TestDetailActions::actionButton() const
{
    for (QPushButton *b : page->findChild<QWidget *>("detailTop_up_action_widget")->findChildren<QPushButton *>()) {
        if (!b->isHidden() && !b->text().isEmpty())
            return b;
    }
    return nullptr;
}

RingProcessButton *TestDetailActions::ring() const
{
    for (RingProcessButton *r : page->findChildren<RingProcessButton *>()) {
        if (!r->isHidden())
            return r;
    }
    return nullptr;
}

void TestDetailActions::installRunsThroughTheArea()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-calendar");
    QVERIFY(apt->server.setFault("/repo/./zz-calendar_4.7-1_all.deb", "delay", 2000));
    openApp("1007", "安装");
    actionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(ring(), 60000);

    // Pause and go on from the ring.
    auto stateOf = [tm, pkg] {
        int installed = 0;
        int state = 0;
        tm->getTaskStatus(pkg, &installed, &state);
        return state;
    };
    QVERIFY(stateOf() == TaskWaiting || stateOf() == TaskDownloading);
    ring()->click();
    QCOMPARE(stateOf(), int(TaskPaused));
    QCOMPARE(ring()->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));
    ring()->click();
    QCOMPARE(ring()->iconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));

    QTRY_COMPARE_WITH_TIMEOUT(face(), QStringLiteral("打开"), 120000);
    QVERIFY2(faces.indexOf("ring") >= 0 && faces.indexOf("ring") < faces.indexOf("安装中...")
                 && faces.indexOf("安装中...") < faces.indexOf("打开"),
             qPrintable(faces.join(" > ")));
    QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok installed"));

    // Opened again later, the app shows as installed from the start.
    page.reset(new SwAppDetailW);
    page->show();
    openApp("1007", "打开");
}

void TestDetailActions::deleteCancelsTheDownload()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-musicbox");
    QVERIFY(apt->server.setFault("/repo/./zz-musicbox_3.4-2_all.deb", "delay", 5000));
    openApp("1016", "安装");
    actionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(ring(), 60000);
    QPushButton *remove = nullptr;
    for (QPushButton *b : page->findChild<QWidget *>("detailTop_up_action_widget")->findChildren<QPushButton *>()) {
        if (!b->isHidden() && b != ring())
            remove = b;
    }
    QVERIFY(remove);
    remove->click();
    QTRY_COMPARE_WITH_TIMEOUT(face(), QStringLiteral("安装"), 60000);
    int installed = 0;
    int state = 0;
    tm->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(state, int(TaskCancelled));
    QVERIFY(apt->dpkgStatus(pkg).isEmpty());
}

QTEST_MAIN(TestDetailActions)
#include "TestDetailActions.moc"
