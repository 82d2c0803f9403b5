// The rules every card shares: the display rule, the star row, the
// formatters, the install request with its notice and its wait for a running
// package-list refresh, and the start of an installed program (each terminal
// set-up in a process of its own, since the terminal found is kept for the
// process's life).
#include "client/database/softwaredao.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cusqdialog.h"
#include "tests/database/daofixture.h"
#include "tests/support/processmeter.h"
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
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What a modal message box showed, after `answer` ended it.
struct Shown
{
    QString title, message;
    bool seen = false;
};

// Arranges for the next modal CusQDialog to be read and ended by `answer`
// ("button0" or "close_pushButton"), optionally after `meanwhile` ran.
void answerNextDialog(Shown *shown, const QString &answer, std::function<void()> meanwhile = nullptr)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<CusQDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        shown->seen = true;
        shown->title = dialog->findChild<QLabel *>("title_label")->text();
        shown->message = WidgetTestKit::shownText(dialog->findChild<QLabel *>("message_label"));
        if (meanwhile)
            meanwhile();
        if (auto *button = dialog->findChild<QPushButton *>(answer))
            button->click();
    });
    poll->start();
}

} // namespace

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
    void launch_data();
    void launch();
    void launchWhatCannotStartIsTold_data();
    void launchWhatCannotStartIsTold();
    void launchStartsTheProgramOfTheRoot_data();
    void launchStartsTheProgramOfTheRoot();

private:
    std::unique_ptr<DaoFixture> db;
    QList<QPair<QString, int>> changes;
    UrlRecorder recorder;
    QTemporaryDir images;
};

void TestCardState::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    WidgetTestKit::useInertTaskManager();
    connect(TaskManager::instance(), &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state) { changes << qMakePair(pkg, state); });
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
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
    QCOMPARE(int(displayState(1, state)), installedFlag);
}

void TestCardState::starRow_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QStringList>("icons");
    const QString f = "shixing_start", h = "ban_shixin_xing", e = "kongxin_star";
    QTest::newRow("0") << 0 << QStringList{e, e, e, e, e};
    QTest::newRow("5") << 5 << QStringList{f, f, h, e, e};
    QTest::newRow("9") << 9 << QStringList{f, f, f, f, h};
    QTest::newRow("10") << 10 << QStringList{f, f, f, f, f};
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
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 5);
    QCOMPARE(layout->count(), icons.size());
    QStringList kinds;
    for (int i = 0; i < layout->count(); ++i) {
        auto *star = qobject_cast<QPushButton *>(layout->itemAt(i)->widget());
        QVERIFY(star);
        QCOMPARE(star->size(), QSize(10, 10));
        kinds << star->property("starKind").toString();
    }
    QCOMPARE(kinds, icons);
}

void TestCardState::formatters_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    QTest::newRow("count 10001") << formatDownloadCount(10001) << QStringLiteral("1 万+");
    QTest::newRow("count 10000") << formatDownloadCount(10000) << QStringLiteral("10000 ");
    QTest::newRow("count 123456789") << formatDownloadCount(123456789) << QStringLiteral("12345 万+");
    QTest::newRow("count 0") << formatDownloadCount(0) << QStringLiteral("0 ");
    QTest::newRow("size 1023 B") << formatByteSize(1023, 2) << QStringLiteral("1023.00 B");
    QTest::newRow("size 1.5 KB") << formatByteSize(1536, 1) << QStringLiteral("1.5 KB");
    QTest::newRow("size 1024 PB") << formatByteSize(qint64(1) << 60, 0) << QStringLiteral("1024 PB");
    QTest::newRow("size 3 MB") << formatByteSize(3 * 1024 * 1024, 2) << QStringLiteral("3.00 MB");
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
    QFile(g_imageDir + "zz-a/icon").open(QIODevice::WriteOnly);
    QFile outside(images.path() + "/outside.png");
    outside.open(QIODevice::WriteOnly);
    const QString web = "https://store.example/zz-b.png";
    QTest::newRow("local file") << g_imageDir + "zz-a/icon" << web << g_imageDir + "zz-a/icon";
    QTest::newRow("web fallback") << g_imageDir + "zz-b/icon" << web << web;
    QTest::newRow("no fallback") << g_imageDir + "zz-b/icon" << QString() << g_defaultIcon;
    QTest::newRow("resource fallback") << QString() << ":/image/ok_box.png" << ":/image/ok_box.png";
    QTest::newRow("image dir fallback") << QString() << g_imageDir + "zz-a/icon" << g_imageDir + "zz-a/icon";
    QTest::newRow("file outside") << QString() << images.path() + "/outside.png" << g_defaultIcon;
    QTest::newRow("escape from image dir") << QString() << g_imageDir + "../outside.png" << g_defaultIcon;
    QTest::newRow("file url") << QString() << "file:///etc/passwd" << g_defaultIcon;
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
    QCOMPARE(localIconPath("../x"), QString());
    QCOMPARE(localIconPath("zz-a"), g_imageDir + "zz-a/icon");
}

void TestCardState::noticeShownInsteadOfInstall_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("确认") << "button0";
    QTest::newRow("close") << "close_pushButton";
}

void TestCardState::noticeShownInsteadOfInstall()
{
    QFETCH(QString, answer);
    AppInfo info;
    info.pkgName = "zz-notice";
    info.isException = 1;
    info.exceptionDesc = "此应用需要<br/>先卸载旧版本 <a href=\"file:///etc/passwd\">x</a><img src=\"file:///etc/zz.png\">";
    QWidget card;
    Shown shown;
    answerNextDialog(&shown, answer);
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
    auto *window = new QWidget;
    auto *area = new AppActionArea(window);
    AppInfo info;
    info.pkgName = "zz-notice";
    info.isException = 1;
    info.exceptionDesc = "提示内容";
    area->setApp(info);
    window->show();
    QPointer<AppActionArea> guard(area);
    Shown shown;
    answerNextDialog(&shown, "button0", [area] { delete area; });
    area->findChild<QPushButton *>("appAction_pushButton")->click();
    QVERIFY(shown.seen);
    QVERIFY(!guard);

    // The whole window going takes the dialog with it; the click returns.
    area = new AppActionArea(window);
    area->setApp(info);
    Shown second;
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
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    area.setState(NotInstalled, false, false, 0, -1);
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    area.on_appAction_pushButton_clicked();
    area.onRingClicked();
    area.onDeleteClicked();
    emit TaskManager::instance()->dataChanged("../x", 1, 0, 0);
    QCOMPARE(area.findChildren<QWidget *>().size(), 0);
    QCOMPARE(changes.size(), 1); // only the one emitted by hand
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestCardState::installAndResumeWaitForAptUpdate()
{
    TestEnv::TempRoot &root = db->root();
    QVERIFY(QFile::link("/proc", root.path("/proc")));
    QTemporaryDir work;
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
    area.setState(Downloading, false, true, 40, -1);
    RingProcessButton *ring = area.ring();
    QVERIFY(ring);
    Shown resumed;
    answerNextDialog(&resumed, "close_pushButton");
    QTest::mouseClick(ring, Qt::LeftButton);
    QVERIFY(resumed.seen);
    QCOMPARE(resumed.message, QStringLiteral("正在更新源，请稍候..."));
    QCOMPARE(area.ring(), ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));
    QVERIFY(area.isPaused());
    QCOMPARE(changes.size(), 0);

    holder->kill();
    holder->waitForFinished();
    QFile::remove(root.path("/proc"));
}

void TestCardState::launch_data()
{
    QTest::addColumn<QString>("configured"); // what gsettings prints
    QTest::addColumn<QStringList>("terminals"); // stand-ins on the PATH
    QTest::addColumn<QStringList>("termArgv");  // how the terminal program starts
    QTest::addColumn<int>("searches");           // gsettings runs over two launches
    const QString inTerm = QStringLiteral("zz-app --title \"My Pad\" ; read -n 1");
    const QStringList alone{"zz-app", "--title", "My Pad"};
    QTest::newRow("x-terminal-emulator") << "'x-terminal-emulator'" << QStringList{"x-terminal-emulator"}
                                         << QStringList{"x-terminal-emulator", "-e", "bash", "-c", inTerm} << 1;
    QTest::newRow("gnome-terminal") << "'gnome-terminal'" << QStringList{"gnome-terminal", "mate-terminal"}
                                    << QStringList{"gnome-terminal", "--", "bash", "-c", inTerm} << 1;
    QTest::newRow("xterm runs the command alone") << "'xterm'" << QStringList{"xterm"} << alone << 1;
    QTest::newRow("nothing configured, mate found")
        << "" << QStringList{"mate-terminal"} << QStringList{"mate-terminal", "--", "bash", "-c", inTerm} << 1;
    QTest::newRow("no terminal at all") << "'konsole'" << QStringList() << alone << 2;
}

// Each row runs in a child process of this test with a PATH of stand-ins
// that record their arguments; the child launches the terminal program
// twice and the plain one once.
void TestCardState::launch()
{
    QFETCH(QString, configured);
    QFETCH(QStringList, terminals);
    QFETCH(QStringList, termArgv);
    QFETCH(int, searches);

    QVERIFY(db->exec("db_connection", "delete from vam_installed_software"));
    SoftwareModel row;
    row.packageName = "zz-term";
    row.title = "终端应用";
    row.cmd = "zz-app --title \"My Pad\"";
    row.method = 1;
    row.installedTime = 1;
    QVERIFY(SoftwareDao().add_software(row));
    row.packageName = "zz-plain";
    row.method = 2;
    QVERIFY(SoftwareDao().add_software(row));

    QTemporaryDir bin, log;
    auto script = [&](const QString &name, const QByteArray &body) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    };
    const QByteArray record = "printf '%s\\037' \"${0##*/}\" \"$@\" > \"$ZZ_LOG/${0##*/}.$$\"\n";
    script("gsettings", "echo run >> \"$ZZ_LOG/searches\"\n/bin/sleep 1\necho \"" + configured.toUtf8() + "\"\n");
    script("which", "exec /usr/bin/which \"$@\"\n");
    script("zz-app", record);
    for (const QString &t : terminals)
        script(t, record);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path());
    env.insert("ZZ_LOG", log.path());
    env.insert("ZZ_LAUNCH_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    // The window kept painting while the search ran.
    QVERIFY2(child.readAllStandardOutput().contains("painted"), "the window stalled during the search");

    // Two starts through the terminal set-up, one plain start: three records.
    auto records = [&] {
        QList<QStringList> all;
        for (const QString &name : QDir(log.path()).entryList(QDir::Files)) {
            if (name == "searches")
                continue;
            QFile f(log.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QStringList argv = QString::fromUtf8(f.readAll()).split(QChar(0x1f));
            argv.removeLast();
            all << argv;
        }
        return all;
    };
    QTRY_COMPARE_WITH_TIMEOUT(records().size(), 3, 60000);
    QList<QStringList> got = records();
    QCOMPARE(got.count(termArgv), termArgv.first() == "zz-app" ? 3 : 2);
    QVERIFY(got.contains(QStringList{"zz-app", "--title", "My Pad"}));
    QFile searchLog(log.filePath("searches"));
    QVERIFY(searchLog.open(QIODevice::ReadOnly));
    QCOMPARE(searchLog.readAll().count('\n'), searches);
}

// The message box of a launch that failed, when one is open.
static QWidget *launchFailureDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("launchFailure_dialog") && w->isVisible())
            return w;
    }
    return nullptr;
}

// Its message, read before it is closed.
static QString closeLaunchFailure(QWidget *dialog)
{
    const QString text = WidgetTestKit::shownText(dialog->findChild<QLabel *>("message_label"));
    dialog->close();
    return text;
}

static bool addInstalledRow(const QString &pkg, const QString &title, const QString &cmd)
{
    SoftwareModel row;
    row.packageName = pkg;
    row.title = title;
    row.cmd = cmd;
    row.method = 2;
    row.installedTime = 1;
    return SoftwareDao().add_software(row);
}

void TestCardState::launchWhatCannotStartIsTold_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<QString>("named");
    QTest::newRow("program missing") << "/usr/bin/zz-gone --new" << true << "记事本";
    QTest::newRow("not executable") << "/usr/share/zz-data/readme" << true << "记事本";
    QTest::newRow("bare name nowhere") << "zz-nowhere-at-all" << true << "记事本";
    QTest::newRow("no row, no launcher") << "" << false << "zz-notepad";
}

// A program that cannot start is named in the store's message box, and the
// app's title from the server is shown as text.
void TestCardState::launchWhatCannotStartIsTold()
{
    QFETCH(QString, cmd);
    QFETCH(bool, hasRow);
    QFETCH(QString, named);
    QVERIFY(db->exec("db_connection", "delete from vam_installed_software"));
    QVERIFY(db->root().writeFile("/usr/share/zz-data/readme", "text"));
    if (hasRow)
        QVERIFY(addInstalledRow("zz-notepad", named, cmd));
    launchInstalledApp("zz-notepad");
    QTRY_VERIFY(launchFailureDialog());
    if (QTest::currentDataTag() == QLatin1String("program missing"))
        WidgetShots::save(launchFailureDialog(), QStringLiteral("launch-failure"));
    QCOMPARE(closeLaunchFailure(launchFailureDialog()), QStringLiteral("无法打开“%1”：找不到它的程序，请重新安装后再试。").arg(named));
}

void TestCardState::launchStartsTheProgramOfTheRoot_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QByteArray>("desktopFile");
    QTest::newRow("absolute path of the row") << "/usr/bin/zz-rootapp --flag \"a b\"" << QByteArray();
    QTest::newRow("bare name of the row") << "zz-rootapp --flag \"a b\"" << QByteArray();
    QTest::newRow("the launcher's Exec") << ""
                                         << QByteArray("[Desktop Entry]\nName=x\nExec=/usr/bin/zz-rootapp --flag \"a b\" %U\n"
                                                       "[Desktop Action other]\nExec=/usr/bin/zz-other\n");
}

// Under a root prefix the installed program is the one inside the root (a
// stand-in that writes its arguments to a marker file); nothing is shown.
void TestCardState::launchStartsTheProgramOfTheRoot()
{
    QFETCH(QString, cmd);
    QFETCH(QByteArray, desktopFile);
    QVERIFY(db->exec("db_connection", "delete from vam_installed_software"));
    QVERIFY(addInstalledRow("zz-rootapp", "根应用", cmd));
    const QString marker = db->root().path("/marker");
    QFile::remove(marker);
    QVERIFY(db->root().writeFile("/usr/bin/zz-rootapp",
                                 "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ZZ_OUT.tmp\"\nmv \"$ZZ_OUT.tmp\" \"$ZZ_OUT\"\n"));
    QVERIFY(QFile::setPermissions(db->root().path("/usr/bin/zz-rootapp"), QFile::ReadOwner | QFile::ExeOwner));
    QFile::remove(db->root().path("/usr/share/applications/zz-rootapp.desktop"));
    if (!desktopFile.isEmpty())
        QVERIFY(db->root().writeFile("/usr/share/applications/zz-rootapp.desktop", desktopFile));
    qputenv("ZZ_OUT", marker.toUtf8());
    launchInstalledApp("zz-rootapp");
    QTRY_VERIFY(QFile::exists(marker));
    QFile out(marker);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts),
             (QStringList{db->root().path("/usr/bin/zz-rootapp"), "--flag", "a b"}));
    QVERIFY(!launchFailureDialog());
}

// The child of launch(): two launches of the terminal program, one of the
// plain one, asked for at once. It ends once the stand-ins recorded three
// starts, and tells whether the window kept painting meanwhile (the terminal
// search waits a second).
static int runLaunchChild()
{
    StallMeter stalls;
    stalls.start();
    launchInstalledApp("zz-term");
    launchInstalledApp("zz-term");
    launchInstalledApp("zz-plain");
    const QDir log(qEnvironmentVariable("ZZ_LOG"));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (log.entryList(QDir::Files).filter(QRegularExpression("\\.\\d+$")).size() >= 3)
            QCoreApplication::quit();
    });
    watch.start(20);
    QCoreApplication::exec();
    printf("%s\n", stalls.longestMs() < 900 ? "painted" : "frozen");
    return 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ZZ_LAUNCH_CHILD"))
        return runLaunchChild();
    TestCardState test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestCardState.moc"
