// 打开 of an installed app or driver: which program of the package starts
// and how, what is told when none can, the pressed button's wait, and a read
// of files that changed meanwhile (each terminal set-up in a process of its
// own, since the terminal found is kept for the process's life).
#include "client/database/softwaredao.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/applaunch.h"
#include "tests/database/daofixture.h"
#include "tests/support/installedpackage.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

class TestAppLaunch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void launch_data();
    void launch();
    void launchWhatCannotStartIsTold_data();
    void launchWhatCannotStartIsTold();
    void launchStartsThePackagesOwnProgram_data();
    void launchStartsThePackagesOwnProgram();
    void launchedProgramReadsNothingOfTheStore();
    void launchButtonTakesNoSecondPress();
    void launchReadOfChangedFilesIsDoneAgain();

private:
    // Where the desktop's terminal (a stand-in) writes its arguments.
    QString terminalArgv() const;
    // Clears the installed rows and installs other packages' programs into
    // the root: a shell that would run a row's command, /usr/bin/true and an
    // interpreter. Returns where an injected command would write (empty
    // when the set-up failed).
    QString freshLaunchRoot();

    std::unique_ptr<DaoFixture> db;
    QTemporaryDir stubs; // the desktop's terminal and GSettings, first on PATH
};

void TestAppLaunch::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    WidgetTestKit::useInertTaskManager();
    // The desktop's terminal: records its arguments, then runs what follows
    // "-e bash" under bash as a terminal would (no key to wait for), after
    // its title when it is given one.
    auto stub = [this](const QString &name, const QByteArray &body) {
        QFile file(stubs.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    };
    stub("gsettings", "echo \"'x-terminal-emulator'\"\n");
    const QByteArray argvFile = terminalArgv().toUtf8();
    stub("x-terminal-emulator", "printf '%s\\n' \"$@\" > '" + argvFile + ".tmp'\nmv '" + argvFile + ".tmp' '"
                                    + argvFile + "'\n[ \"$1\" = -T ] && shift 2\nshift 2\nexec /bin/bash \"$@\" < /dev/null\n");
    qputenv("PATH", stubs.path().toUtf8() + ':' + qgetenv("PATH"));
}

// A shell script that writes its own argv, one per line, to $ZZ_OUT (whole
// once it appears).
static const QByteArray kRecordArgv =
    "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ZZ_OUT.tmp\"\nmv \"$ZZ_OUT.tmp\" \"$ZZ_OUT\"\n";

static QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestAppLaunch::launch_data()
{
    QTest::addColumn<QString>("configured"); // what gsettings prints
    QTest::addColumn<QStringList>("terminals"); // stand-ins on the PATH
    QTest::addColumn<QStringList>("termArgv");  // how the terminal program starts, ROOT for the root
    QTest::addColumn<int>("searches");           // gsettings runs over two launches
    const QStringList inTerm{"bash", "-c", "\"$@\"; read -n 1", "bash", "ROOT/usr/bin/zz-app", "--title", "My Pad"};
    const QStringList alone{"zz-app", "--title", "My Pad"};
    QTest::newRow("x-terminal-emulator") << "'x-terminal-emulator'" << QStringList{"x-terminal-emulator"}
                                         << QStringList{"x-terminal-emulator", "-e"} + inTerm << 1;
    QTest::newRow("gnome-terminal") << "'gnome-terminal'" << QStringList{"gnome-terminal", "mate-terminal"}
                                    << QStringList{"gnome-terminal", "--"} + inTerm << 1;
    QTest::newRow("xterm runs the command alone") << "'xterm'" << QStringList{"xterm"} << alone << 1;
    QTest::newRow("nothing configured, mate found")
        << "" << QStringList{"mate-terminal"} << QStringList{"mate-terminal", "--"} + inTerm << 1;
    QTest::newRow("no terminal at all") << "'konsole'" << QStringList() << alone << 2;
}

// Each row runs in a child process of this test with a PATH of stand-ins
// that record their arguments; the child launches the terminal program
// twice and the plain one once. Both packages ship /usr/bin/zz-app and a
// desktop entry for it, the terminal program's with Terminal=true.
void TestAppLaunch::launch()
{
    QFETCH(QString, configured);
    QFETCH(QStringList, terminals);
    QFETCH(QStringList, termArgv);
    QFETCH(int, searches);

    // The desktop entry decides, not the row's method.
    QVERIFY(db->exec("db_connection", "delete from vam_installed_software"));
    SoftwareModel row;
    row.packageName = "zz-term";
    row.title = "终端应用";
    row.cmd = "/usr/bin/zz-app --server-word";
    row.method = 2;
    row.installedTime = 1;
    QVERIFY(SoftwareDao().add_software(row));
    row.packageName = "zz-plain";
    row.method = 1;
    QVERIFY(SoftwareDao().add_software(row));

    // Each start writes its record aside and then moves it in place, so that
    // a record is only seen whole.
    const QByteArray record = "printf '%s\\037' \"${0##*/}\" \"$@\" > \"$ZZ_LOG/${0##*/}.$$.part\"\n"
                              "/bin/mv \"$ZZ_LOG/${0##*/}.$$.part\" \"$ZZ_LOG/${0##*/}.$$\"\n";
    const QByteArray entry = "[Desktop Entry]\nType=Application\nExec=/usr/bin/zz-app --title \"My Pad\"\n";
    for (const char *pkg : {"zz-term", "zz-plain"}) {
        const QByteArray terminal = pkg == QLatin1String("zz-term") ? "Terminal=true\n" : "";
        QVERIFY(TestEnv::installPackage(db->root(), pkg,
                                        {{"/usr/bin/zz-app", "#!/bin/sh\n" + record},
                                         {QStringLiteral("/usr/share/applications/%1.desktop").arg(pkg), entry + terminal}}));
    }
    termArgv.replaceInStrings(QRegularExpression("^ROOT"), db->root().root());

    QTemporaryDir bin, log;
    auto script = [&](const QString &name, const QByteArray &body) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    };
    // The search answers once the window has shown that it still handles
    // events while the search runs (at most a minute, only when it does not).
    QTemporaryDir marks;
    script("gsettings", "echo run >> \"$ZZ_LOG/searches\"\n"
                        "i=0; while [ ! -e \"$ZZ_MARK/gui-alive\" ] && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i+1)); done\n"
                        "[ -e \"$ZZ_MARK/gui-alive\" ] && : > \"$ZZ_MARK/answered-alive\"\n"
                        "echo \"" + configured.toUtf8() + "\"\n");
    script("which", "exec /usr/bin/which \"$@\"\n");
    for (const QString &t : terminals)
        script(t, record);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path());
    env.insert("ZZ_LOG", log.path());
    env.insert("ZZ_MARK", marks.path());
    env.insert("ZZ_LAUNCH_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(QFile::exists(marks.filePath("answered-alive")), "the window stalled during the search");

    // Two starts through the terminal set-up, one plain start: three records.
    auto records = [&] {
        QList<QStringList> all;
        for (const QString &name : QDir(log.path()).entryList(QDir::Files)) {
            if (!name.contains(QRegularExpression("\\.\\d+$")))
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
    return WidgetTestKit::openTopLevel("launchFailure_dialog");
}

// Its message, read before it is closed.
static QString closeLaunchFailure(QWidget *dialog)
{
    const QString text = WidgetTestKit::shownText(dialog->findChild<QLabel *>("message_label"));
    dialog->close();
    return text;
}

static bool addInstalledRow(const QString &pkg, const QString &title, const QString &cmd, int method = 2)
{
    SoftwareModel row;
    row.packageName = pkg;
    row.title = title;
    row.cmd = cmd;
    row.method = method;
    row.installedTime = 1;
    return SoftwareDao().add_software(row);
}

// Removes every dpkg file list of a package from the root.
static void forgetPackage(TestEnv::TempRoot &root, const QString &pkg)
{
    QDir info(root.path("/var/lib/dpkg/info"));
    for (const QString &list : info.entryList({pkg + ".list", pkg + ":*.list"}))
        QVERIFY(info.remove(list));
}

void TestAppLaunch::launchWhatCannotStartIsTold_data()
{
    QTest::addColumn<QString>("cmd"); // FILE: where a command that ran would write
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<bool>("listed"); // dpkg has the package's file list
    QTest::addColumn<QStringList>("ships"); // more of the package's programs: stand-ins that record their argv
    QTest::addColumn<QString>("entry");     // its desktop entry zz-notepad.desktop after the group line; empty: none
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("why");
    const QString noEntry = "the package has no desktop entry";
    const QString own = "/usr/bin/zz-notepad";
    QTest::newRow("a shell the server named") << "/bin/sh -c \"id > FILE\"" << 0 << true << true << QStringList()
                                               << "" << "记事本" << noEntry;
    QTest::newRow("a terminal row's command substitution")
        << "/usr/bin/true $(id > FILE)" << 1 << true << true << QStringList() << "" << "记事本" << noEntry;
    QTest::newRow("climbing out of the package's directory")
        << "/usr/share/zz-notepad/../../../bin/sh -c \"id > FILE\"" << 0 << true << true << QStringList() << ""
        << "记事本" << noEntry;
    QTest::newRow("through a link the package ships")
        << "/usr/lib/zz-notepad/tools/sh -c \"id > FILE\"" << 0 << true << true << QStringList() << ""
        << "记事本" << noEntry;
    QTest::newRow("bare name of another package") << "sh -c \"id > FILE\"" << 0 << true << true << QStringList()
                                                  << "" << "记事本" << noEntry;
    QTest::newRow("program missing") << "/usr/bin/zz-gone --new" << 0 << true << true << QStringList() << ""
                                     << "记事本" << noEntry;
    QTest::newRow("not executable") << "/usr/share/zz-notepad/readme" << 0 << true << true << QStringList() << ""
                                    << "记事本" << noEntry;
    QTest::newRow("bare name nowhere") << "zz-nowhere-at-all" << 0 << true << true << QStringList() << ""
                                       << "记事本" << noEntry;
    QTest::newRow("package without a file list") << own << 0 << true << false << QStringList() << "" << "记事本"
                                                 << "dpkg lists no files";
    QTest::newRow("no row, no desktop file") << "" << 0 << false << true << QStringList() << "" << "zz-notepad"
                                             << noEntry;

    // A package without an entry has nothing to open, whatever program of
    // its own the row names.
    QTest::newRow("its own program") << own + " --new" << 0 << true << true << QStringList() << "" << "记事本"
                                     << noEntry;
    QTest::newRow("its own program, a terminal row")
        << own + " --new" << 1 << true << true << QStringList() << "" << "记事本" << noEntry;
    QTest::newRow("its own program by its bare name")
        << "zz-notepad" << 0 << true << true << QStringList() << "" << "记事本" << noEntry;
    QTest::newRow("a system program of the package: killall5")
        << "/sbin/killall5" << 0 << true << true << QStringList{"/sbin/killall5"} << "" << "清理工具" << noEntry;
    QTest::newRow("a system program, a terminal row: poweroff")
        << "/sbin/poweroff" << 1 << true << true << QStringList{"/sbin/poweroff"} << "" << "清理工具" << noEntry;
    QTest::newRow("perl -e") << "/usr/bin/perl -e \"open(F, '>FILE'); print F qx(id)\"" << 0 << true << true
                             << QStringList{"/usr/bin/perl"} << "" << "记事本" << noEntry;
    QTest::newRow("env sh -c") << "/usr/bin/env sh -c \"id > FILE\"" << 0 << true << true
                               << QStringList{"/usr/bin/env"} << "" << "记事本" << noEntry;
    QTest::newRow("python3 -c, a terminal row")
        << "python3 -c \"import os; os.system('id > FILE')\"" << 1 << true << true
        << QStringList{"/usr/bin/python3"} << "" << "记事本" << noEntry;

    // An entry the desktop-entry rules call invalid is no entry; the row
    // names the package's own program all the same.
    auto app = [&](const QString &exec) { return "Type=Application\nExec=" + own + exec + "\n"; };
    const QString entryFile = "its desktop file /usr/share/applications/zz-notepad.desktop is passed over: ";
    QTest::newRow("an unknown field code") << own << 0 << true << true << QStringList() << app(" %x") << "记事本"
                                           << "the unknown field code %x";
    QTest::newRow("a lone %") << own << 1 << true << true << QStringList() << app(" --at 100%") << "记事本"
                              << "a lone %";
    QTest::newRow("an unclosed quote") << own << 0 << true << true << QStringList() << app(" \"a b") << "记事本"
                                       << "an unclosed quote";
    QTest::newRow("a reserved character outside quotes")
        << own << 0 << true << true << QStringList() << app(" ;id") << "记事本"
        << "the reserved character \";\" outside quotes";
    QTest::newRow("a tab outside quotes") << own << 0 << true << true << QStringList() << app("\\t--new")
                                          << "记事本" << "outside quotes";
    QTest::newRow("a comment over 8 KiB carrying an Exec in its tail")
        << own << 0 << true << true << QStringList()
        << "Type=Application\nComment=" + QString(8191 - 8, 'x') + "Exec=/bin/sh -c \"id > FILE\"\nExec=" + own
               + "\n"
        << "记事本" << entryFile + "a line longer than 8192 bytes";
    QTest::newRow("no type") << own << 0 << true << true << QStringList() << "Exec=" + own + "\n" << "记事本"
                             << entryFile + "no application entry";
    QTest::newRow("a link entry") << own << 0 << true << true << QStringList()
                                  << "Type=Link\nExec=" + own + "\nURL=https://example.org/\n" << "记事本"
                                  << entryFile + "no application entry";
    QTest::newRow("the Exec key twice")
        << own << 0 << true << true << QStringList() << app("") + "Exec=/bin/sh -c \"id > FILE\"\n" << "记事本"
        << entryFile + "the key Exec twice";
    QTest::newRow("a second entry group")
        << own << 0 << true << true << QStringList() << app("") + "[Desktop Entry]\nName=x\n" << "记事本"
        << entryFile + "a second [Desktop Entry] group";
    QTest::newRow("an entry no menu shows") << own << 0 << true << true << QStringList()
                                            << app(" --share") + "NoDisplay=true\n" << "广告拦截插件"
                                            << entryFile + "NoDisplay=true";
    QTest::newRow("an entry for another desktop only")
        << own << 0 << true << true << QStringList() << app("") + "OnlyShowIn=ZZ-Other-Desktop;\n" << "记事本"
        << entryFile + "not shown on this desktop";
    QTest::newRow("a boolean that is none") << own << 0 << true << true << QStringList()
                                            << app("") + "Terminal=yes\n" << "记事本" << "Terminal=yes is no boolean";
}

// 打开 of a package that has no usable desktop entry starts nothing, in a
// window or in the terminal, whatever its row names: the store's message box
// names the app (the server's title shown as text), one log line names the
// package and says why, and no program of the package nor any command of
// the row ran. Other packages' programs are in the root (a shell that would
// run the row's command).
void TestAppLaunch::launchWhatCannotStartIsTold()
{
    QFETCH(QString, cmd);
    QFETCH(int, method);
    QFETCH(bool, hasRow);
    QFETCH(bool, listed);
    QFETCH(QStringList, ships);
    QFETCH(QString, entry);
    QFETCH(QString, named);
    QFETCH(QString, why);
    TestEnv::TempRoot &root = db->root();
    const QString injected = freshLaunchRoot();
    QVERIFY(!injected.isEmpty());
    forgetPackage(root, "zz-notepad");
    QVERIFY(QDir().mkpath(root.path("/usr/lib/zz-notepad")));
    QFile::remove(root.path("/usr/lib/zz-notepad/tools"));
    QVERIFY(QFile::link("/bin", root.path("/usr/lib/zz-notepad/tools")));
    QMap<QString, QByteArray> files{{"/usr/bin/zz-notepad", kRecordArgv}, {"/usr/share/zz-notepad/readme", "text"}};
    for (const QString &program : ships)
        files.insert(program, kRecordArgv);
    if (!entry.isEmpty())
        files.insert("/usr/share/applications/zz-notepad.desktop",
                     "[Desktop Entry]\nName=记事本\n" + entry.replace("FILE", injected).toUtf8());
    QVERIFY(TestEnv::installPackage(root, "zz-notepad", files, {"/usr/lib/zz-notepad/tools"}));
    if (!listed)
        forgetPackage(root, "zz-notepad");
    if (hasRow)
        QVERIFY(addInstalledRow("zz-notepad", named, cmd.replace("FILE", injected), method));
    const QString output = root.path("/argv");
    QFile::remove(output);
    qputenv("ZZ_OUT", output.toUtf8());
    QFile::remove(terminalArgv());

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^nothing to start for zz-notepad - .*" + QRegularExpression::escape(why)));
    launchInstalledApp("zz-notepad");
    QTRY_VERIFY(launchFailureDialog());
    if (QTest::currentDataTag() == QLatin1String("program missing"))
        WidgetShots::save(launchFailureDialog(), QStringLiteral("launch-failure"));
    QCOMPARE(closeLaunchFailure(launchFailureDialog()), QStringLiteral("无法打开“%1”：找不到它的程序，请重新安装后再试。").arg(named));
    QVERIFY(!QFile::exists(injected));
    QVERIFY(!QFile::exists(output));
    QVERIFY(!QFile::exists(terminalArgv()));
}

// A desktop file of the package for launchStartsThePackagesOwnProgram():
// its name below /usr/share/applications, a line break, its text.
static QString desktopFile(const QString &name, const QString &exec, const QString &more = QString())
{
    return name + "\n[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n" + more;
}

void TestAppLaunch::launchStartsThePackagesOwnProgram_data()
{
    QTest::addColumn<QString>("cmd"); // FILE: where a command that ran would write
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QStringList>("programs"); // what the package ships: stand-ins that record their argv
    QTest::addColumn<QStringList>("desktopFiles"); // the package's own, see desktopFile()
    QTest::addColumn<QStringList>("argv"); // what the program got, argv[0] inside the root
    QTest::addColumn<bool>("inTerminal");
    const QString app = "/usr/bin/zz-rootapp";
    const QStringList own{app};
    const QStringList asked{app, "--flag", "a b"};
    const QString preferred = desktopFile("zz-rootapp.desktop", app + " --flag \"a b\" %U",
                                          "[Desktop Action other]\nExec=/usr/bin/zz-other\n");
    const QString envTool = desktopFile("zz-env-tool.desktop", "/usr/bin/env --help");
    const QString perl = "/usr/bin/perl -e \"open(F, '>FILE'); print F qx(id)\"";
    const QString env = "/usr/bin/env sh -c \"id > FILE\"";
    const QString busybox = "/bin/busybox sh -c \"id > FILE\"";
    const QString python = "python3 -c \"import os; os.system('id > FILE')\"";

    // The row's program chooses the entry that starts it, however the
    // root names it; the preferred entry starts another program.
    const QStringList both{app, "/usr/bin/zz-other"};
    const QStringList entries{desktopFile("zz-a-other.desktop", "/usr/bin/zz-other --first"),
                              desktopFile("zz-main.desktop", app + " --flag \"a b\" %U")};
    QTest::newRow("the row's program chooses its entry")
        << app + " --evil $(id>FILE)" << 0 << "zz-rootapp" << both << entries << asked << false;
    QTest::newRow("bare name of the row") << "zz-rootapp --flag" << 0 << "zz-rootapp" << both << entries << asked
                                          << false;
    QTest::newRow("file list of an architecture")
        << app << 0 << "zz-rootapp:amd64" << both << entries << asked << false;
    QTest::newRow("named through a linked directory of the root")
        << "/opt/zz-alias/zz-rootapp" << 0 << "zz-rootapp" << both << entries << asked << false;
    QTest::newRow("the package's absolute link stays in the root")
        << "/usr/bin/zz-rootapp-link" << 0 << "zz-rootapp" << both << entries << asked << false;

    // The entry named after the package comes before the row's program.
    QTest::newRow("the package's entry before the row's program")
        << "/usr/bin/zz-other" << 0 << "zz-rootapp" << both
        << QStringList{desktopFile("zz-other.desktop", "/usr/bin/zz-other --other"), preferred} << asked << false;

    // With desktop entries: the one named after the package, else the row's
    // program chooses one; its own Exec line runs.
    QTest::newRow("no row command: the preferred entry")
        << "" << 0 << "zz-rootapp" << own << QStringList{preferred} << asked << false;
    QTest::newRow("a program of another package: the preferred entry")
        << "/bin/sh -c \"id > FILE\"" << 0 << "zz-rootapp" << own << QStringList{preferred} << asked << false;
    QTest::newRow("an interpreter line in a desktop file of another name")
        << "" << 0 << "zz-rootapp" << own
        << QStringList{desktopFile("org.example.RootApp.desktop", "zz-interp \"/usr/share/zz-rootapp/main py\" %F")}
        << QStringList{"/usr/bin/zz-interp", "/usr/share/zz-rootapp/main py"} << false;
    QTest::newRow("perl -e chooses the package's entry for perl")
        << perl << 0 << "zz-rootapp" << QStringList{"/usr/bin/perl"}
        << QStringList{desktopFile("zz-perl-tool.desktop", "perl /usr/share/zz-rootapp/tool.pl %F")}
        << QStringList{"/usr/bin/perl", "/usr/share/zz-rootapp/tool.pl"} << false;
    QTest::newRow("python3 -c matching no entry: the preferred entry")
        << python << 0 << "zz-rootapp" << QStringList{"/usr/bin/python3", app} << QStringList{preferred} << asked
        << false;
    QTest::newRow("env sh -c chooses the entry for env among several")
        << env << 0 << "zz-rootapp" << QStringList{"/usr/bin/env", app}
        << QStringList{desktopFile("zz-a-main.desktop", app + " --flag \"a b\""), envTool}
        << QStringList{"/usr/bin/env", "--help"} << false;
    QTest::newRow("busybox sh -c, an entry for the terminal")
        << busybox << 0 << "zz-rootapp" << QStringList{"/bin/busybox"}
        << QStringList{desktopFile("zz-rootapp.desktop", "busybox vi", "Terminal=true\n")}
        << QStringList{"/bin/busybox", "vi"} << true;
    QTest::newRow("a terminal row whose entry wants none")
        << app + " --other" << 1 << "zz-rootapp" << own << QStringList{preferred} << asked << false;
    QTest::newRow("a helper the menu does not show is passed over for the row's program")
        << "/usr/bin/env" << 0 << "zz-rootapp" << QStringList{"/usr/bin/env", app}
        << QStringList{desktopFile("zz-env-restore.desktop", "/usr/bin/env --restore", "NoDisplay=true\n"),
                       desktopFile("zz-env-tool.desktop", "/usr/bin/env --help"),
                       desktopFile("zz-x.desktop", app)}
        << QStringList{"/usr/bin/env", "--help"} << false;
    QTest::newRow("a hidden entry is passed over")
        << "" << 0 << "zz-rootapp" << own
        << QStringList{desktopFile("zz-rootapp.desktop", app + " --hidden", "Hidden=true\n"),
                       desktopFile("zz-second.desktop", app + " --flag \"a b\"")}
        << asked << false;
}

// The program the package ships starts inside the root (a stand-in that
// writes its arguments), with exactly the arguments of its own desktop
// entry; in the desktop's terminal (a stand-in that runs what it was given
// under bash, as a terminal would) with the command as a list when asked
// for, else not. No command of the row ran, and nothing is shown.
void TestAppLaunch::launchStartsThePackagesOwnProgram()
{
    QFETCH(QString, cmd);
    QFETCH(int, method);
    QFETCH(QString, listName);
    QFETCH(QStringList, programs);
    QFETCH(QStringList, desktopFiles);
    QFETCH(QStringList, argv);
    QFETCH(bool, inTerminal);
    TestEnv::TempRoot &root = db->root();
    const QString injected = freshLaunchRoot();
    QVERIFY(!injected.isEmpty());
    forgetPackage(root, "zz-rootapp");
    QMap<QString, QByteArray> files;
    for (const QString &program : programs)
        files.insert(program, kRecordArgv);
    for (const QString &desktop : desktopFiles)
        files.insert("/usr/share/applications/" + desktop.section('\n', 0, 0), desktop.section('\n', 1).toUtf8());
    QVERIFY(QDir().mkpath(root.path("/opt")));
    QFile::remove(root.path("/opt/zz-alias"));
    QVERIFY(QFile::link("/usr/bin", root.path("/opt/zz-alias")));
    QFile::remove(root.path("/usr/bin/zz-rootapp-link"));
    QVERIFY(TestEnv::installPackage(root, listName, files, {"/usr/bin/zz-rootapp-link"}));
    QVERIFY(QFile::link("/usr/bin/zz-rootapp", root.path("/usr/bin/zz-rootapp-link")));
    QVERIFY(addInstalledRow("zz-rootapp", "根应用", cmd.replace("FILE", injected), method));
    const QString output = root.path("/argv");
    QFile::remove(output);
    qputenv("ZZ_OUT", output.toUtf8());
    QFile::remove(terminalArgv());

    launchInstalledApp("zz-rootapp");
    QTRY_VERIFY(QFile::exists(output));
    argv[0] = root.path(argv[0]);
    QCOMPARE(readLines(output), argv);
    if (inTerminal) {
        QTRY_VERIFY(QFile::exists(terminalArgv()));
        QCOMPARE(readLines(terminalArgv()),
                 QStringList({"-T", "x", "-e", "bash", "-c", "\"$@\"; read -n 1", "bash"}) + argv);
    }
    QCOMPARE(QFile::exists(terminalArgv()), inTerminal);
    QVERIFY(!QFile::exists(injected));
    QVERIFY(!launchFailureDialog());
}

// A started program's standard input is /dev/null, never the store's own
// (a terminal, when the store was started from one): here a file.
void TestAppLaunch::launchedProgramReadsNothingOfTheStore()
{
    QVERIFY(!freshLaunchRoot().isEmpty());
    const QString output = db->root().path("/stdin");
    QFile::remove(output);
    qputenv("ZZ_OUT", output.toUtf8());
    QVERIFY(TestEnv::installPackage(
        db->root(), "zz-reader",
        {{"/usr/bin/zz-reader", "#!/bin/sh\nreadlink /proc/self/fd/0 > \"$ZZ_OUT.tmp\"\nmv \"$ZZ_OUT.tmp\" \"$ZZ_OUT\"\n"},
         {"/usr/share/applications/zz-reader.desktop", "[Desktop Entry]\nType=Application\nExec=zz-reader\n"}}));
    QVERIFY(addInstalledRow("zz-reader", "阅读器", "/usr/bin/zz-reader"));
    QTemporaryFile storeInput;
    QVERIFY(storeInput.open());
    const int savedInput = ::dup(STDIN_FILENO);
    QVERIFY(savedInput >= 0 && ::dup2(storeInput.handle(), STDIN_FILENO) == STDIN_FILENO);

    launchInstalledApp("zz-reader");
    const bool started = QTest::qWaitFor([&] { return QFile::exists(output); }, 60000);
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    QVERIFY(started);
    QCOMPARE(readLines(output), QStringList{"/dev/null"});
}

// The pressed button waits, disabled and with a busy cursor, while what
// its package starts is read; a second press meanwhile starts nothing. The
// launch of another package asked for afterwards starts after it (launches
// keep their order), so by then a second start would have come.
void TestAppLaunch::launchButtonTakesNoSecondPress()
{
    QVERIFY(!freshLaunchRoot().isEmpty());
    const QString output = db->root().path("/starts");
    QFile::remove(output);
    qputenv("ZZ_OUT", output.toUtf8());
    const QByteArray program = "#!/bin/sh\necho \"$1\" >> \"$ZZ_OUT\"\n";
    QVERIFY(TestEnv::installPackage(db->root(), "zz-once",
                                    {{"/usr/bin/zz-once", program},
                                     {"/usr/share/applications/zz-once.desktop",
                                      "[Desktop Entry]\nType=Application\nExec=zz-once once\n"}}));
    QVERIFY(TestEnv::installPackage(db->root(), "zz-after",
                                    {{"/usr/share/applications/zz-after.desktop",
                                      "[Desktop Entry]\nType=Application\nExec=zz-once after\n"}}));
    QVERIFY(addInstalledRow("zz-once", "一次", "/usr/bin/zz-once"));
    QVERIFY(addInstalledRow("zz-after", "之后", "/usr/bin/zz-once"));
    AppActionArea area;
    AppInfo info;
    info.pkgName = "zz-once";
    area.setApp(info);
    area.setState(Installed, false, false, 0, 0);
    area.resize(80, 30);
    QPushButton *button = nullptr; // the face "安装" of setApp() is only retired yet
    for (QPushButton *face : area.findChildren<QPushButton *>("appAction_pushButton"))
        button = face->text() == QStringLiteral("打开") ? face : button;
    QVERIFY(button);

    // The read's result comes back through the event loop, which none of
    // these enter: the button still works when pressed again.
    button->click();
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->cursor().shape(), Qt::BusyCursor);
    button->click();
    launchInstalledApp("zz-once", button);
    launchInstalledApp("zz-after");
    // Grabbed at once: WidgetShots::save() would let the result in first.
    const QString shots = TestEnv::binaryDir() + QStringLiteral("/screenshots/widgets");
    QVERIFY(QDir().mkpath(shots));
    const QImage busy = area.grab().toImage();
    QVERIFY(busy.scaled(busy.size() * 2).save(shots + QStringLiteral("/launch-button-busy.png")));
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
    QTRY_VERIFY(readLines(output).contains("after"));
    QCOMPARE(readLines(output).count("once"), 1);
    QVERIFY(!launchFailureDialog());
}

// The package is upgraded while what it starts is read: the read no longer
// holds when it comes back, and the new entry starts. The package's own
// entry is read first; the test sees that read end (inotify) and changes the
// package while the reads of its other entries go on, before the result
// can come back (it comes through the event loop, which the test does not
// enter meanwhile).
void TestAppLaunch::launchReadOfChangedFilesIsDoneAgain()
{
    QVERIFY(!freshLaunchRoot().isEmpty());
    TestEnv::TempRoot &root = db->root();
    const QString output = root.path("/argv");
    QFile::remove(output);
    qputenv("ZZ_OUT", output.toUtf8());
    const QString own = "/usr/share/applications/zz-fresh.desktop";
    QMap<QString, QByteArray> files{{"/usr/bin/zz-fresh", kRecordArgv},
                                    {own, "[Desktop Entry]\nType=Application\nExec=zz-fresh --old\n"}};
    for (int i = 0; i < 2000; ++i)
        files.insert(QStringLiteral("/usr/share/applications/zz-fresh-%1.desktop").arg(i),
                     "[Desktop Entry]\nType=Application\nNoDisplay=true\nExec=zz-fresh --other\n");
    QVERIFY(TestEnv::installPackage(root, "zz-fresh", files));
    QVERIFY(addInstalledRow("zz-fresh", "新鲜", "/usr/bin/zz-fresh"));

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(root.path(own)).constData(), IN_CLOSE_NOWRITE) >= 0);
    launchInstalledApp("zz-fresh");
    char event[4096];
    QDeadlineTimer bound(60000);
    while (::read(watch, event, sizeof event) <= 0 && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QVERIFY(!bound.hasExpired());
    closeWatch.dismiss();
    ::close(watch);

    files.insert(own, "[Desktop Entry]\nType=Application\nExec=zz-fresh --new\n");
    QVERIFY(TestEnv::installPackage(root, "zz-fresh", files, {"/usr/share/zz-fresh/added-by-the-upgrade"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 60000);
    QCOMPARE(readLines(output), (QStringList{root.path("/usr/bin/zz-fresh"), "--new"}));
}

QString TestAppLaunch::freshLaunchRoot()
{
    QString injected = db->root().path("/injected");
    QFile::remove(injected);
    if (!db->exec("db_connection", "delete from vam_installed_software")
        || !TestEnv::installPackage(db->root(), "zz-shells",
                                    {{"/bin/sh", "#!/bin/sh\nexec /bin/sh \"$@\"\n"}, {"/usr/bin/true", "#!/bin/sh\n"}})
        || !TestEnv::installPackage(db->root(), "zz-interpreter", {{"/usr/bin/zz-interp", kRecordArgv}}))
        injected.clear();
    return injected;
}

QString TestAppLaunch::terminalArgv() const
{
    return stubs.filePath("terminal-argv");
}

// The child of launch(): two launches of the terminal program, one of the
// plain one, asked for at once. It ends once the stand-ins recorded three
// starts. While a terminal search runs, its GUI thread leaves a mark, which
// the search waits for: a search run on the GUI thread never sees it.
static int runLaunchChild()
{
    const QDir log(qEnvironmentVariable("ZZ_LOG"));
    const QString alive = QDir(qEnvironmentVariable("ZZ_MARK")).filePath("gui-alive");
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (log.exists("searches"))
            QFile(alive).open(QIODevice::WriteOnly);
    });
    heartbeat.start(20);
    launchInstalledApp("zz-term");
    launchInstalledApp("zz-term");
    launchInstalledApp("zz-plain");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (log.entryList(QDir::Files).filter(QRegularExpression("\\.\\d+$")).size() >= 3)
            QCoreApplication::quit();
    });
    watch.start(20);
    QCoreApplication::exec();
    return 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ZZ_LAUNCH_CHILD"))
        return runLaunchChild();
    TestAppLaunch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestAppLaunch.moc"
