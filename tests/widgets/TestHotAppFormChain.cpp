// App cards on the whole install chain, as a desktop user runs it: the real
// task manager in this process (uid 65534), the real system service on a
// private bus with a polkit stand-in that consents, the sample store server
// and its apt repository, and the package script through the stub launcher
// in place of pkexec.
#include "client/package/localpkgmanager.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/hotappform.h"
#include "tests/package/installchainfixture.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgettestkit.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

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
    void installWalksThroughTheFaces();
    void pauseKeepsTheRingDeleteShowsInstall();
    void dependencyCardFollowsTheInstall();
    void cardsFollowDpkgAfterAFailedTask();

private:
    InstallChainFixture chain;
};

void TestHotAppFormChain::initTestCase()
{
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    TaskManager::instance();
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
    QVERIFY(chain.server().setFault("/repo/./zz-musicbox_3.4-2_all.deb", "delay", 20000));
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
    // News of dpkg from outside (the service's announcements) while the task
    // runs leaves the card as its task reports it.
    for (const char *news : {"onServiceInstalled", "onServiceRemoved"})
        QMetaObject::invokeMethod(LocalPkgManager::instance(), news, Qt::DirectConnection, Q_ARG(QString, pkg));
    QCOMPARE(face(card), QStringLiteral("ring"));
    QCOMPARE(card.actionArea()->ring(), ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));

    QTest::mouseClick(card.findChild<QPushButton *>("delete_pushButton"), Qt::LeftButton);
    QCOMPARE(face(card), QStringLiteral("安装"));
    TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(state, int(TaskCancelled));
    chain.server().clearFaults();
}

// 安装 on 视频剪辑 installs 视频播放器 too, its dependency: that card, shown
// beside it, says 打开 without leaving the page, and so does one made later.
void TestHotAppFormChain::dependencyCardFollowsTheInstall()
{
    HotAppForm app, dependency;
    fill(app, "zz-clipcut", "1010");
    fill(dependency, "zz-videoplay", "1008");
    app.show();
    dependency.show();
    QCOMPARE(face(dependency), QStringLiteral("安装"));
    QTest::mouseClick(app.findChild<QPushButton *>("appAction_pushButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(face(app) == QStringLiteral("打开") || face(app) == QStringLiteral("安装"), 180000);
    QCOMPARE(face(app), QStringLiteral("打开"));
    QTRY_COMPARE(face(dependency), QStringLiteral("打开"));
    HotAppForm later;
    fill(later, "zz-videoplay", "1008");
    QCOMPARE(face(later), QStringLiteral("打开"));
}

// Last: it stops the service. A task that fails has dpkg read for the cards
// shown, as one that succeeds has: a package dpkg got meanwhile shows 打开
// at once, with no announcement from the service.
void TestHotAppFormChain::cardsFollowDpkgAfterAFailedTask()
{
    const QString outside = QStringLiteral("zz-gomoku");
    const QString failing = QStringLiteral("zz-pdfview");
    QTemporaryDir debs;
    {
        AsRoot root(chain);
        chain.service().stop();
        QVERIFY(chain.apt().dpkgInstall({chain.apt().download(outside, "4.5-1", debs.path())}));
    }
    HotAppForm card;
    fill(card, outside, "1035");
    card.show();
    QCOMPARE(face(card), QStringLiteral("安装"));
    QVERIFY(chain.server().setFault("/repo/./zz-pdfview_1.4-1_all.deb", "404"));
    QList<int> states;
    connect(TaskManager::instance(), &TaskManager::dataChanged, &card, [&](const QString &pkg, int state) {
        if (pkg == failing)
            states << state;
    });
    AppInfo info;
    info.pkgName = failing;
    info.name = QStringLiteral("文档查看");
    TaskManager::instance()->installPackage(info);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(TaskInstallFailed) || states.contains(TaskInstalled), 120000);
    QVERIFY(states.contains(TaskInstallFailed));
    QTRY_COMPARE(face(card), QStringLiteral("打开"));
}

ZZ_TEST_MAIN(TestHotAppFormChain)
#include "TestHotAppFormChain.moc"
