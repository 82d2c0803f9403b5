// A real install shown as the user sees it: the main window in its frame
// under Xvfb with openbox, the real task manager installing a small package
// of the sample repository through the real service on a private bus and the
// package script (the install chain as a desktop user runs it), and the
// toast that reports it, saved as a picture for a person to look at.
#include "client/package/taskmanager.h"
#include "client/server/userconfig.h"
#include "client/base/framelesswindow.h"
#include "client/base/notify.h"
#include "client/base/shellresources.h"
#include "client/shell/storeversion.h"
#include "client/shell/widget.h"
#include "tests/package/installchainfixture.h"
#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

Notify *toastWithBody(const QString &body)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *toast = qobject_cast<Notify *>(top);
        if (toast && toast->isVisible() && toast->bodyLabel()->text() == body)
            return toast;
    }
    return nullptr;
}

// Lets the desktop user write where the process-wide paths (fixed from HOME
// at start) point.
void openToDesktopUser(const QString &dir)
{
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
}

} // namespace

class TestInstallToast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void realInstallShowsToast();

private:
    InstallChainFixture chain;
    std::unique_ptr<FramelessWindow> frame;
};

void TestInstallToast::initTestCase()
{
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    const QString home = qEnvironmentVariable("HOME");
    for (const QString &dir : {home, home + "/.config", home + "/.pril", home + "/.pril/zuzuzozo"})
        openToDesktopUser(dir);
    initShellResources();
    qApp->setStyleSheet(shellStyleSheet());
    qApp->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    globalUserConfig().setUpdateRemindChecked(false);
}

void TestInstallToast::cleanupTestCase()
{
    frame.reset();
}

void TestInstallToast::realInstallShowsToast()
{
    auto *window = new Widget;
    frame.reset(new FramelessWindow(window));
    frame->setTitleBar(window->titleBar());
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), ZzWaitBounds::kMinimumMs));
    // The window takes its task notices once it has been painted; the store
    // version it reads then is ready a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(StoreVersion::instance()->isReady(), 60000);

    AppInfo app;
    app.id = QStringLiteral("1007");
    app.pkgName = QStringLiteral("zz-calendar");
    app.name = QStringLiteral("日历");
    TaskManager::instance()->installPackage(app);
    QTRY_VERIFY_WITH_TIMEOUT(toastWithBody(QStringLiteral("'日历'安装成功!")), 180000);
    Notify *toast = toastWithBody(QStringLiteral("'日历'安装成功!"));
    QCOMPARE(toast->titleLabel()->text(), QStringLiteral("安装成功"));
    QCOMPARE(chain.apt().dpkgStatus(app.pkgName), QStringLiteral("install ok installed"));

    // The bottom right corner of the screen once the toast has faded in.
    QTRY_COMPARE_WITH_TIMEOUT(toast->windowOpacity(), 1.0, 60000);
    const QRect area = TestEnv::shownFrameArea(toast).adjusted(-40, -40, 0, 0);
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/mainwindow");
    AsRoot asRoot(chain);
    QDir().mkpath(dir);
    QVERIFY(QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(dir + QStringLiteral("/toast-after-install.png")));
}

ZZ_QTEST_X11_MAIN(TestInstallToast, 1920, 1080, true)
#include "TestInstallToast.moc"
