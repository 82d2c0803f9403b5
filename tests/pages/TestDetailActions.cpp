// The detail page's action area over the real task manager: the sample
// store's repository, the real system service on a private bus, and the
// package script through the stub launcher, with this process acting as an
// ordinary desktop user (as in the task chain test).
#include "client/package/taskmanager.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/package/installchainfixture.h"
#include "tests/support/testmain.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Drives a real SwAppDetailW from the install offer through the download to its end and compares
// the action area with the task state and the package status. The chain is set up once and shared
// by the tests, while init() builds a new page for each test and cleanup() destroys it. Face
// changes reported by the action area are sampled through face() into faces, so a test can check
// the order of states as well as the last one. Both tests slow a package download with a server
// fault before they open the page, which keeps the ring up long enough to be clicked.
class TestDetailActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installRunsThroughTheArea();
    void deleteCancelsTheDownload();

private:
    QString face() const;
    void openApp(const QString &id, const QString &expectedFace);
    QPushButton *actionButton() const;
    RingProcessButton *ring() const;

    InstallChainFixture chain;
    std::unique_ptr<SwAppDetailW> page;
    QStringList faces;
};

void TestDetailActions::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
}

void TestDetailActions::init()
{
    chain.server().clearFaults();
    faces.clear();
    // The recording below is connected to the AppActionArea of this page alone. A page made later
    // inside a test adds nothing to faces.
    page.reset(new SwAppDetailW);
    // Every face the action area shows, in order, as the task moves.
    connect(page->findChild<AppActionArea *>(), &AppActionArea::faceChanged, this, [this] {
        const QString now = face();
        // Repeats in a row are dropped, so the signals ring, ring, 打开 are stored as ring, 打开.
        if (faces.isEmpty() || faces.last() != now)
            faces << now;
    });
    page->resize(832, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), ZzWaitBounds::kMinimumMs));
}

void TestDetailActions::cleanup()
{
    page.reset();
}

// What the action area shows: "ring", or the text of its button or label.
QString TestDetailActions::face() const
{
    // unique_ptr::reset() clears the pointer before it deletes the old page, so a signal raised
    // while cleanup() destroys the page would find null here.
    if (!page)
        return QString();
    auto *area = page->findChild<QWidget *>("detailTop_up_action_widget");
    QStringList shown;
    for (QWidget *w : area->findChildren<QWidget *>()) {
        // isHidden() looks at the widget's own hide state, so one that is invisible only through
        // its parent still counts as shown.
        if (w->isHidden())
            continue;
        // A RingProcessButton is also a QPushButton, so it has to be tested first. Buttons without
        // text add nothing: a ring beside an icon button stays plain "ring".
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
    // Takes the first shown button that has a text. The result is null when there is none, so
    // callers first wait in openApp() for a face with a button.
    for (QPushButton *b : page->findChild<QWidget *>("detailTop_up_action_widget")->findChildren<QPushButton *>()) {
        if (!b->isHidden() && !b->text().isEmpty())
            return b;
    }
    return nullptr;
}

RingProcessButton *TestDetailActions::ring() const
{
    // Null while no ring is shown, which is what the tests poll on before they click it.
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
    QVERIFY(chain.server().setFault("/repo/./zz-calendar_4.7-1_all.deb", "delay", 2000));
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
    // How far the task has come when the ring appears depends on timing, so both states are
    // accepted.
    QVERIFY(stateOf() == TaskWaiting || stateOf() == TaskDownloading);
    ring()->click();
    // There is no waiting here: the state and the icon must have changed by the time click()
    // returns.
    QCOMPARE(stateOf(), int(TaskPaused));
    QCOMPARE(ring()->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));
    ring()->click();
    QCOMPARE(ring()->iconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));

    QTRY_COMPARE_WITH_TIMEOUT(face(), QStringLiteral("打开"), 120000);
    // indexOf() gives -1 for a missing face. The first test rules that out for the ring, and the
    // two < then rule it out for the others. Faces of 安装, ring, 安装中..., 打开 give 1 < 2 < 3.
    QVERIFY2(faces.indexOf("ring") >= 0 && faces.indexOf("ring") < faces.indexOf("安装中...")
                 && faces.indexOf("安装中...") < faces.indexOf("打开"),
             qPrintable(faces.join(" > ")));
    QCOMPARE(chain.apt().dpkgStatus(pkg), QStringLiteral("install ok installed"));

    // Opened again later, the app shows as installed from the start.
    page.reset(new SwAppDetailW);
    page->show();
    openApp("1007", "打开");
}

void TestDetailActions::deleteCancelsTheDownload()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-musicbox");
    // The delay has to outlast the search for the second button, or the download could be over
    // before it is cancelled.
    QVERIFY(chain.server().setFault("/repo/./zz-musicbox_3.4-2_all.deb", "delay", 5000));
    openApp("1016", "安装");
    actionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(ring(), 60000);
    QPushButton *remove = nullptr;
    // The ring is in this list too, as it is a QPushButton, and must be skipped. The button wanted
    // here may have no text, so actionButton() would not do.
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
    // The task manager still reports the task after the cancel, and the empty dpkg status shows
    // that the package never got installed.
    QCOMPARE(state, int(TaskCancelled));
    QVERIFY(chain.apt().dpkgStatus(pkg).isEmpty());
}

ZZ_TEST_MAIN(TestDetailActions)
#include "TestDetailActions.moc"
