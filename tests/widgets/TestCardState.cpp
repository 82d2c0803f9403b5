// The rules every card shares: the display rule, the star row, the
// formatters, the install request with its notice and its wait for a running
// package-list refresh, and the message of a refused removal.
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cusqdialog.h"
#include "tests/database/daofixture.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What a modal message box showed, after `answer` ended it.
struct Shown
{
    // Both are copied out while the dialog is still open, so a test can compare them after the
    // dialog is gone.
    QString title, message;
    // Stays false if no dialog was caught, which tells a missing dialog from one with empty texts.
    bool seen = false;
};

// Arranges for the next modal CusQDialog to be read and ended by `answer`
// ("button0" or "close_pushButton"), optionally after `meanwhile` ran.
void answerNextDialog(Shown *shown, const QString &answer, std::function<void()> meanwhile = nullptr)
{
    // A modal dialog blocks its caller in a nested event loop, so this has to be called before the
    // code that opens the dialog; the timer then fires inside that loop. `shown` is kept as a bare
    // pointer and must outlive the answer.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<CusQDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before `meanwhile` and the click, so that no later tick handles the same dialog
        // twice. The timer is emitting at this moment, hence deleteLater() instead of delete.
        poll->stop();
        poll->deleteLater();
        shown->seen = true;
        shown->title = dialog->findChild<QLabel *>("title_label")->text();
        shown->message = WidgetTestKit::shownText(dialog->findChild<QLabel *>("message_label"));
        // Runs after the texts were read and before the button is looked up. It may delete the
        // card, but the dialog itself must still exist when it returns.
        if (meanwhile)
            meanwhile();
        // An `answer` that names no button leaves the dialog open; then `meanwhile` has to have
        // arranged its end.
        if (auto *button = dialog->findChild<QPushButton *>(answer))
            button->click();
    });
    poll->start();
}

} // namespace

// QtTest calls initTestCase() once and init() before each test function and each data row. The
// fixture, the task manager and the image directory are shared by the whole run, so a test that
// changes the fixture's root cleans up after itself.
class TestCardState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void displayRule_data();
    void displayRule();
    void starRow_data();
    void starRow();
    void formatters_data();
    void formatters();
    void iconChoice_data();
    void iconChoice();
    void noticeShownInsteadOfInstall_data();
    void noticeShownInsteadOfInstall();
    void cardDeletedWhileItsNoticeIsOpen();
    void invalidPackageNameDoesNothing();
    void installAndResumeWaitForAptUpdate();
    void removalRefusalNamesTitleAndPackage_data();
    void removalRefusalNamesTitleAndPackage();

private:
    std::unique_ptr<DaoFixture> db;
    // Package and state of each dataChanged signal since the last init(). An empty list is how the
    // tests show that no task was started.
    QList<QPair<QString, int>> changes;
    // Receives the URLs that would otherwise be opened on the desktop.
    UrlRecorder recorder;
    // Holds the icon directory as a subdirectory, which leaves room for a file that exists but
    // lies outside it.
    QTemporaryDir images;
};

void TestCardState::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    WidgetTestKit::useInertTaskManager();
    // The signal carries four arguments; the lambda takes the first two and Qt drops the rest.
    connect(TaskManager::instance(), &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state) { changes << qMakePair(pkg, state); });
    // Registered by scheme, so a link opened from a notice calls the recorder's "open" slot
    // instead of starting a program.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
    // The trailing slash is needed: the tests append names such as "zz-a/icon" directly. Set here
    // because iconChoice_data() already builds its files and rows from it.
    g_imageDir = images.path() + QStringLiteral("/images/");
}

void TestCardState::init()
{
    changes.clear();
    recorder.urls.clear();
}

void TestCardState::displayRule_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("withoutFlag");
    QTest::addColumn<int>("installedFlag");
    // Each row is the state, the result with the flag 0, and the result with the flag 1 or 2.
    // State 9 gives NotInstalled without the flag and Installed with it; states 5 and 8 give the
    // same answer either way, and 6 shows as Installing.
    const int rows[][3] = {
        {0, NotInstalled, Installed},      {1, Downloading, Downloading},   {2, Downloading, Downloading},
        {3, Downloading, Downloading},     {4, Installing, Installing},     {5, Installed, Installed},
        {6, Installing, Installing},       {7, Uninstalling, Uninstalling}, {8, NotInstalled, NotInstalled},
        {9, NotInstalled, Installed},      {10, NotInstalled, Installed},   {11, NotInstalled, Installed},
        {12, NotInstalled, Installed},     {13, NotInstalled, Installed},   {-1, NotInstalled, Installed},
    };
    for (const auto &r : rows)
        QTest::addRow("state %d", r[0]) << r[0] << r[1] << r[2];
}

void TestCardState::displayRule()
{
    QFETCH(int, state);
    QFETCH(int, withoutFlag);
    QFETCH(int, installedFlag);
    QCOMPARE(int(displayState(0, state)), withoutFlag);
    QCOMPARE(int(displayState(2, state)), installedFlag);
    // 1 and 2 must count alike as installed, so both are held against the same column.
    QCOMPARE(int(displayState(1, state)), installedFlag);
}

void TestCardState::starRow_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QStringList>("icons");
    // A full star stands for two points and a half star for one: 5 is two full, one half and two
    // empty.
    const QString f = "shixing_start", h = "ban_shixin_xing", e = "kongxin_star";
    QTest::newRow("0") << 0 << QStringList{e, e, e, e, e};
    QTest::newRow("5") << 5 << QStringList{f, f, h, e, e};
    QTest::newRow("9") << 9 << QStringList{f, f, f, f, h};
    QTest::newRow("10") << 10 << QStringList{f, f, f, f, f};
    // Above 10 the row grows instead of stopping at five: 11 is five full stars and a sixth, half
    // one.
    QTest::newRow("11") << 11 << QStringList{f, f, f, f, f, h};
}

void TestCardState::starRow()
{
    QFETCH(int, score);
    QFETCH(QStringList, icons);
    // Each kind of star drawn in its own colour, so the row can be read back.
    QTemporaryDir dir;
    QWidget container;
    fillStarRow(&container, score);
    auto *layout = qobject_cast<QHBoxLayout *>(container.layout());
    // The checks below use the layout, and a failed QVERIFY returns before a null one is
    // dereferenced.
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 5);
    QCOMPARE(layout->count(), icons.size());
    QStringList kinds;
    for (int i = 0; i < layout->count(); ++i) {
        auto *star = qobject_cast<QPushButton *>(layout->itemAt(i)->widget());
        QVERIFY(star);
        QCOMPARE(star->size(), QSize(10, 10));
        // The kind is read from a property of the button, so the comparison depends on no pixels.
        kinds << star->property("starKind").toString();
    }
    QCOMPARE(kinds, icons);
}

void TestCardState::formatters_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    // The short form starts above 10000, not at it: 10001 gives "1 万+", while 10000 stays in full
    // with a trailing space.
    QTest::newRow("count 10001") << formatDownloadCount(10001) << QStringLiteral("1 万+");
    QTest::newRow("count 10000") << formatDownloadCount(10000) << QStringLiteral("10000 ");
    // The division cuts and does not round: 123456789 / 10000 is 12345.6789, shown as 12345.
    QTest::newRow("count 123456789") << formatDownloadCount(123456789) << QStringLiteral("12345 万+");
    QTest::newRow("count 0") << formatDownloadCount(0) << QStringLiteral("0 ");
    QTest::newRow("size 1023 B") << formatByteSize(1023, 2) << QStringLiteral("1023.00 B");
    QTest::newRow("size 1.5 KB") << formatByteSize(1536, 1) << QStringLiteral("1.5 KB");
    // PB is the last unit: 2^60 bytes is 1024 PB and moves no further up. The cast comes before
    // the shift because an int cannot hold the result.
    QTest::newRow("size 1024 PB") << formatByteSize(qint64(1) << 60, 0) << QStringLiteral("1024 PB");
    QTest::newRow("size 3 MB") << formatByteSize(3 * 1024 * 1024, 2) << QStringLiteral("3.00 MB");
    // Leading blanks go as well as everything from the first line break on.
    QTest::newRow("first line") << firstLine("  办公软件\n第二行\n") << QStringLiteral("办公软件");
    QTest::newRow("one line") << firstLine("\t 一行 ") << QStringLiteral("一行");
}

void TestCardState::formatters()
{
    QFETCH(QString, got);
    QFETCH(QString, expected);
    QCOMPARE(got, expected);
}

void TestCardState::iconChoice_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QDir().mkpath(g_imageDir + "zz-a");
    // Opening for writing creates an empty file, which is enough here: the choice expects the path
    // to exist, not a readable picture.
    QFile(g_imageDir + "zz-a/icon").open(QIODevice::WriteOnly);
    // This file really exists, so the rows that name it are refused for its place and not for
    // being absent.
    QFile outside(images.path() + "/outside.png");
    outside.open(QIODevice::WriteOnly);
    const QString web = "https://store.example/zz-b.png";
    QTest::newRow("local file") << g_imageDir + "zz-a/icon" << web << g_imageDir + "zz-a/icon";
    // "zz-b" is never created, so the local path fails and the fallback decides.
    QTest::newRow("web fallback") << g_imageDir + "zz-b/icon" << web << web;
    QTest::newRow("no fallback") << g_imageDir + "zz-b/icon" << QString() << g_defaultIcon;
    QTest::newRow("resource fallback") << QString() << ":/image/ok_box.png" << ":/image/ok_box.png";
    QTest::newRow("image dir fallback") << QString() << g_imageDir + "zz-a/icon" << g_imageDir + "zz-a/icon";
    QTest::newRow("file outside") << QString() << images.path() + "/outside.png" << g_defaultIcon;
    // Begins with the image directory as text but resolves to the existing outside.png, so
    // comparing prefixes alone would let it through.
    QTest::newRow("escape from image dir") << QString() << g_imageDir + "../outside.png" << g_defaultIcon;
    QTest::newRow("file url") << QString() << "file:///etc/passwd" << g_defaultIcon;
    // Starts with "http" without being that scheme; the match has to include the separator.
    QTest::newRow("httpx") << QString() << "httpx://store.example/a.png" << g_defaultIcon;
    QTest::newRow("capital HTTP") << QString() << "HTTP://store.example/a.png" << g_defaultIcon;
    QTest::newRow("data url") << QString() << "data:image/png;base64,AAAA" << g_defaultIcon;
    QTest::newRow("local path of a bad name") << localIconPath("../x") << QString() << g_defaultIcon;
}

void TestCardState::iconChoice()
{
    QFETCH(QString, local);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(iconPathOrDefault(local, fallback), expected);
    // A name that could climb out of the image directory yields an empty path, which the last data
    // row feeds into the choice.
    QCOMPARE(localIconPath("../x"), QString());
    QCOMPARE(localIconPath("zz-a"), g_imageDir + "zz-a/icon");
}

void TestCardState::noticeShownInsteadOfInstall_data()
{
    QTest::addColumn<QString>("answer");
    // Confirming and closing must end alike: neither goes on to install.
    QTest::newRow("确认") << "button0";
    QTest::newRow("close") << "close_pushButton";
}

void TestCardState::noticeShownInsteadOfInstall()
{
    QFETCH(QString, answer);
    AppInfo info;
    info.pkgName = "zz-notice";
    info.isException = 1;
    // The break is the one piece of markup expected to take effect. The link and the image must
    // appear as literal characters, so that neither can be followed or loaded.
    info.exceptionDesc = "此应用需要<br/>先卸载旧版本 <a href=\"file:///etc/passwd\">x</a><img src=\"file:///etc/zz.png\">";
    QWidget card;
    Shown shown;
    answerNextDialog(&shown, answer);
    // Returns only after the dialog has ended, so the checks below see the final state.
    requestInstallWithNotice(info, &card);
    QVERIFY(shown.seen);
    QCOMPARE(shown.title, QStringLiteral("提示"));
    QCOMPARE(shown.message, QStringLiteral("此应用需要\n先卸载旧版本 <a href=\"file:///etc/passwd\">x</a>"
                                           "<img src=\"file:///etc/zz.png\">"));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(recorder.urls.size(), 0);
}

// A page reload may delete a card while its notice runs a nested loop.
void TestCardState::cardDeletedWhileItsNoticeIsOpen()
{
    // On the heap because the second half of the test has the window deleted from within the
    // dialog's loop.
    auto *window = new QWidget;
    auto *area = new AppActionArea(window);
    AppInfo info;
    info.pkgName = "zz-notice";
    info.isException = 1;
    info.exceptionDesc = "提示内容";
    area->setApp(info);
    window->show();
    // Turns null once the card is destroyed, proving that the deletion really happened during the
    // click.
    QPointer<AppActionArea> guard(area);
    Shown shown;
    // The card dies while its own button's click is still on the stack; button0 then ends the
    // dialog and control returns through code whose card is gone.
    answerNextDialog(&shown, "button0", [area] { delete area; });
    area->findChild<QPushButton *>("appAction_pushButton")->click();
    QVERIFY(shown.seen);
    QVERIFY(!guard);

    // The whole window going takes the dialog with it; the click returns.
    area = new AppActionArea(window);
    area->setApp(info);
    Shown second;
    // "none" matches no button, so only the window's end can close the dialog. deleteLater() keeps
    // the dialog alive until the polling callback has finished with it.
    answerNextDialog(&second, "none", [window] { window->deleteLater(); });
    area->findChild<QPushButton *>("appAction_pushButton")->click();
    QVERIFY(second.seen);
    QCOMPARE(changes.size(), 0);
}

void TestCardState::invalidPackageNameDoesNothing()
{
    AppActionArea area;
    AppInfo info;
    info.pkgName = "../x";
    area.setApp(info);
    // A refused name builds no child widgets at all, and a later setState() must not add them
    // either.
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    area.setState(NotInstalled, false, false, 0, -1);
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    // With no buttons to press, the slots are called directly; each has to cope with the missing
    // widgets.
    area.on_appAction_pushButton_clicked();
    area.onRingClicked();
    area.onDeleteClicked();
    // Carries the very name given to setApp(), so a card that matched on the name alone would
    // react. The recorder sees it too, hence the count of 1 below.
    emit TaskManager::instance()->dataChanged("../x", 1, 0, 0);
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    QCOMPARE(changes.size(), 1); // only the one emitted by hand
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestCardState::installAndResumeWaitForAptUpdate()
{
    TestEnv::TempRoot &root = db->root();
    // Makes the system's process list visible below the test root, where the child started next
    // then appears as well.
    QVERIFY(QFile::link("/proc", root.path("/proc")));
    QTemporaryDir work;
    // The script takes an exclusive lock and prints "locked" only once it holds it. It never reads
    // its last argument, "apt-get update", which merely puts that text on the child's command
    // line.
    QScopedPointer<QProcess> holder(TestEnv::startChild(
        "python3",
        {"-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'w')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('locked', flush=True)\n"
         "time.sleep(120)\n",
         work.filePath("lists.lock"), "apt-get update"},
        "locked", 60000));
    QVERIFY(holder);

    AppInfo info;
    info.pkgName = "zz-wait";
    Shown shown;
    answerNextDialog(&shown, "button0");
    requestInstall(info);
    QVERIFY(shown.seen);
    QCOMPARE(shown.message, QStringLiteral("正在更新源，请稍候..."));

    // The resume of a paused download waits the same way and keeps the
    // continue icon.
    AppActionArea area;
    area.setApp(info);
    // Sets up a paused download, as isPaused() confirms at the end.
    area.setState(Downloading, false, true, 40, -1);
    RingProcessButton *ring = area.ring();
    QVERIFY(ring);
    Shown resumed;
    answerNextDialog(&resumed, "close_pushButton");
    QTest::mouseClick(ring, Qt::LeftButton);
    QVERIFY(resumed.seen);
    QCOMPARE(resumed.message, QStringLiteral("正在更新源，请稍候..."));
    // The same button object must survive; a card that rebuilt its ring or resumed early would
    // fail here or at the icon.
    QCOMPARE(area.ring(), ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));
    QVERIFY(area.isPaused());
    QCOMPARE(changes.size(), 0);

    // Ends the child well before its 120 seconds of sleep and reaps it. Removing the link
    // afterwards takes away only the link, not its target.
    holder->kill();
    holder->waitForFinished();
    QFile::remove(root.path("/proc"));
}

void TestCardState::removalRefusalNamesTitleAndPackage_data()
{
    QTest::addColumn<QByteArray>("status"); // null: no status file
    QTest::addColumn<QString>("text");
    // Has no Status line, so each row appends its own. The null array of the unreadable row
    // differs from an empty one, which would still write a file.
    const QByteArray stanza = "Package: busybox-static\nVersion: 1\n";
    const QString shown = QStringLiteral("“<b>广告拦截插件</b>”");
    QTest::newRow("needed") << stanza + "Status: install ok installed\nPriority: required\n"
                            << shown + "是系统必需的软件包，不能在软件商店中卸载。";
    QTest::newRow("held") << stanza + "Status: hold ok installed\n"
                          << shown + "处于保持（hold）状态，不能在软件商店中卸载。";
    QTest::newRow("status unreadable") << QByteArray() << "无法读取系统的软件包状态，未卸载" + shown + "。";
    // The package itself is neither required nor held here, so the text has to blame other
    // packages of the same removal.
    QTest::newRow("another package of the removal")
        << stanza + "Status: install ok installed\n"
        << "卸载" + shown + "将同时卸载系统必需或处于保持（hold）状态的软件包，不能在软件商店中卸载。";
}

// The message of a refused removal shows the server's title as text and the
// package it stands for, and why.
void TestCardState::removalRefusalNamesTitleAndPackage()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, text);
    const QString statusPath = db->root().path("/var/lib/dpkg/status");
    // Also runs when a failed check returns early, so the next row does not inherit this status
    // file.
    auto removeStatus = qScopeGuard([&] { QFile::remove(statusPath); });
    QFile::remove(statusPath);
    if (!status.isNull())
        QVERIFY(db->root().writeFile("/var/lib/dpkg/status", status));
    else
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read the dpkg status"));
    showRemovalRefused("busybox-static", "<b>广告拦截插件</b>");
    // This dialog does not block its caller, so it is awaited here instead of through
    // answerNextDialog().
    QTRY_VERIFY(WidgetTestKit::openTopLevel("removalRefused_dialog"));
    QWidget *dialog = WidgetTestKit::openTopLevel("removalRefused_dialog");
    QCOMPARE(WidgetTestKit::shownText(dialog->findChild<QLabel *>("message_label")),
             QStringLiteral("软件包：busybox-static\n") + text);
    dialog->close();
    // Waits until it is gone, or the next row could find this dialog and read the old text.
    QTRY_VERIFY(!WidgetTestKit::openTopLevel("removalRefused_dialog"));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, along with the fixture and the
    // recorder.
    TestCardState test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestCardState.moc"
