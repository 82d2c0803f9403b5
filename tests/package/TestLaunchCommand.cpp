// The parts of an installed program's start that read what others wrote: a
// package's desktop entries and their Exec lines, dpkg's file lists, and
// paths inside the system root, whose links must never lead out to the
// host's files.
#include "client/package/launchcommand.h"
#include "client/package/packagefiles.h"
#include "tests/support/installedpackage.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <climits>

class TestLaunchCommand : public QObject
{
    Q_OBJECT
private slots:
    void desktopExecWords_data();
    void desktopExecWords();
    void desktopEntriesAreReadByTheRules_data();
    void desktopEntriesAreReadByTheRules();
    void fileListLinesAreNeverSplit();
    void realPathStaysInTheRoot_data();
    void realPathStaysInTheRoot();
    void rowCommandIsBounded_data();
    void rowCommandIsBounded();
};

void TestLaunchCommand::desktopExecWords_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("fault"); // a part of it; empty: none
    QTest::newRow("spaces split") << " /usr/bin/app  --a -b " << QStringList{"/usr/bin/app", "--a", "-b"} << "";
    QTest::newRow("field codes go, alone or inside a word")
        << "app %U --name=%c %i %k" << QStringList{"app", "--name="} << "";
    QTest::newRow("deprecated field codes go") << "app %d %D %n %N %v %m" << QStringList{"app"} << "";
    QTest::newRow("%% is a percent sign") << "app 100%% %%f \"%%\"" << QStringList{"app", "100%", "%f", "%"} << "";
    QTest::newRow("double quotes group, backslash escapes inside")
        << R"(app "a b" "say \"hi\"" "\$HOME \`x\` \\\\")" << QStringList{"app", "a b", "say \"hi\"", "$HOME `x` \\"}
        << "";
    QTest::newRow("string escapes come first") << R"(app "a\sb" "x\\\\y" a\sb)"
                                                << QStringList{"app", "a b", "x\\y", "a", "b"} << "";
    QTest::newRow("an empty quoted word stays") << R"(app "" x)" << QStringList{"app", "", "x"} << "";
    QTest::newRow("shell text inside quotes is only text")
        << R"(app "(id);rm >f |x& 'y' ~ * ? #")" << QStringList{"app", "(id);rm >f |x& 'y' ~ * ? #"} << "";

    QTest::newRow("empty") << "   " << QStringList() << "no program";
    QTest::newRow("unclosed quote") << R"(app "a b)" << QStringList() << "an unclosed quote";
    QTest::newRow("single quotes do not quote") << "app 'a b'" << QStringList()
                                                << "the reserved character \"'\" outside quotes";
    QTest::newRow("shell text outside quotes") << "app $(id)" << QStringList()
                                               << "the reserved character \"$\" outside quotes";
    for (const char reserved : QByteArray("\\><~|&;*?#()`"))
        QTest::addRow("reserved %c outside quotes", reserved)
            << QStringLiteral("app a%1b").arg(QLatin1Char(reserved)) << QStringList() << "outside quotes";
    QTest::newRow("a tab made by a string escape") << R"(app\t-x)" << QStringList() << "outside quotes";
    QTest::newRow("an unknown field code") << "app %x" << QStringList() << "the unknown field code %x";
    QTest::newRow("a lone %") << "app 100%" << QStringList() << "a lone %";
    QTest::newRow("a field code inside quotes") << R"(app "%f")" << QStringList()
                                                << "an unescaped \"%\" inside quotes";
    QTest::newRow("an unescaped $ inside quotes") << R"(app "$HOME")" << QStringList() << "inside quotes";
    QTest::newRow("a backslash before another character inside quotes")
        << R"(app "a\qb")" << QStringList() << "an unescaped \"\\\" inside quotes";
    QTest::newRow("%F inside a word") << "app --files=%F" << QStringList() << "%F or %U inside a word";
    QTest::newRow("%U with a quoted part") << R"(app ""%U)" << QStringList() << "%F or %U inside a word";
    QTest::newRow("two file codes") << "app %f %u" << QStringList() << "more than one file or address";
    QTest::newRow("a field code as the program") << "%f app" << QStringList() << "a field code in the program";
}

void TestLaunchCommand::desktopExecWords()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, words);
    QFETCH(QString, fault);
    QString got;
    QCOMPARE(::desktopExecWords(exec, &got), words);
    QVERIFY2(fault.isEmpty() ? got.isEmpty() : got.contains(fault), qPrintable(got));
}

// The desktop files of a package "zz-app": for each, its name below
// /usr/share/applications, a line break, its text.
static QString desktopFile(const QString &name, const QString &text)
{
    return name + "\n" + text;
}

static const QString kEntry = "[Desktop Entry]\nType=Application\nName=App\n";

void TestLaunchCommand::desktopEntriesAreReadByTheRules_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("started"); // empty: nothing
    QTest::addColumn<QString>("why");         // a part of it, when nothing starts
    const QString exec = "Exec=/usr/bin/zz-app --own\n";
    const QStringList own{"/usr/bin/zz-app", "--own"};
    auto comment = [](int lineBytes) { return "Comment=" + QString(lineBytes - 8, 'c') + "\n"; };

    QTest::newRow("an application entry") << QStringList{desktopFile("zz-app.desktop", kEntry + exec)} << own << "";
    QTest::newRow("comments, blank lines and spaces around the =")
        << QStringList{desktopFile("zz-app.desktop", "# made by hand\n\n" + kEntry + "Exec = /usr/bin/zz-app --own\r\n")}
        << own << "";
    QTest::newRow("keys of another group do not count")
        << QStringList{desktopFile("zz-app.desktop", kEntry + exec + "[Desktop Action new]\nExec=/usr/bin/env\n"
                                                         + "Terminal=true\n")}
        << own << "";
    QTest::newRow("a line of 8192 bytes is read")
        << QStringList{desktopFile("zz-app.desktop", kEntry + comment(8192) + exec)} << own << "";
    QTest::newRow("a line of 8193 bytes is refused")
        << QStringList{desktopFile("zz-app.desktop", kEntry + comment(8193) + exec)} << QStringList()
        << "a line longer than 8192 bytes";
    QTest::newRow("the tail of a long line is no key")
        << QStringList{desktopFile("zz-app.desktop",
                                   kEntry + "Comment=" + QString(8191 - 8, 'c') + "Exec=/usr/bin/env --tail\n" + exec)}
        << QStringList() << "a line longer than 8192 bytes";
    QString mebibyte = kEntry + exec;
    while (mebibyte.size() + 8000 <= (1 << 20))
        mebibyte += comment(7999);
    mebibyte += "#" + QString((1 << 20) - mebibyte.size() - 1, 'x');
    QTest::newRow("a file of 1 MiB is read") << QStringList{desktopFile("zz-app.desktop", mebibyte)} << own << "";
    QTest::newRow("a file over 1 MiB is refused")
        << QStringList{desktopFile("zz-app.desktop", mebibyte + "x")} << QStringList() << "larger than 1048576 bytes";
    QTest::newRow("a hidden entry") << QStringList{desktopFile("zz-app.desktop", kEntry + exec + "Hidden=true\n")}
                                    << QStringList() << "passed over: hidden";
    QTest::newRow("an invalid entry is passed over for the next")
        << QStringList{desktopFile("zz-app.desktop", kEntry + "Exec=/usr/bin/env %Q\n"),
                       desktopFile("zz-second.desktop", kEntry + exec)}
        << own << "";
    QStringList many; // 63 entries without an Exec line
    for (int i = 0; i < 63; ++i)
        many << desktopFile(QStringLiteral("zz-%1.desktop").arg(i, 2, 10, QLatin1Char('0')), kEntry);
    QTest::newRow("the 64th entry is read") << many + QStringList{desktopFile("zz-zz.desktop", kEntry + exec)} << own
                                            << "";
    QTest::newRow("the 65th is not")
        << many + QStringList{desktopFile("zz-zy.desktop", kEntry), desktopFile("zz-zz.desktop", kEntry + exec)}
        << QStringList() << "no usable Exec";
}

// What "zz-app" starts when its file list names these desktop files, and
// why it starts nothing.
void TestLaunchCommand::desktopEntriesAreReadByTheRules()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, started);
    QFETCH(QString, why);
    TestEnv::TempRoot root;
    QMap<QString, QByteArray> installed{{"/usr/bin/env", "#!/bin/sh\n"}, {"/usr/bin/zz-app", "#!/bin/sh\n"}};
    QStringList listed;
    for (const QString &file : files) {
        const QString path = "/usr/share/applications/" + file.section('\n', 0, 0);
        QVERIFY(root.writeFile(path, file.section('\n', 1).toUtf8()));
        listed << path;
    }
    QVERIFY(TestEnv::installPackage(root, "zz-app", installed, listed));
    QString got;
    const LaunchCommand command = packageLaunchCommand("zz-app", "/usr/bin/env", &got);
    if (started.isEmpty()) {
        QVERIFY(!command.isValid());
        QVERIFY2(got.contains(why), qPrintable(got));
        return;
    }
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
}

// A path in a dpkg file list longer than PATH_MAX is passed over whole: its
// tail, which may look like a path of its own, is no file of the package.
void TestLaunchCommand::fileListLinesAreNeverSplit()
{
    TestEnv::TempRoot root;
    const QString tail = "/usr/share/applications/zz-other.desktop";
    const QString head = "/usr/share/doc/zz-app/";
    const QString longPath = head + QString(PATH_MAX - head.size(), 'd') + tail;
    QVERIFY(root.writeFile("/var/lib/dpkg/info/zz-app.list",
                           QStringLiteral("/.\n/usr\n%1\n/usr/bin/zz-app\n").arg(longPath).toUtf8()));
    QStringList visited;
    QVERIFY(PackageFiles::forEachFile("zz-app", [&](const QString &path) {
        visited << path;
        return true;
    }));
    QCOMPARE(visited, (QStringList{"/.", "/usr", "/usr/bin/zz-app"}));
}

void TestLaunchCommand::realPathStaysInTheRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("real"); // empty: refused
    QTest::newRow("a plain file") << "/usr/bin/app" << "/usr/bin/app";
    QTest::newRow("dots folded") << "/usr/./bin/../bin/app" << "/usr/bin/app";
    QTest::newRow("dot-dots stop at the root") << "/../../usr/bin/app" << "/usr/bin/app";
    QTest::newRow("relative link") << "/usr/bin/rel" << "/usr/lib/app/run";
    QTest::newRow("absolute link starts again at the root") << "/usr/bin/abs" << "/usr/lib/app/run";
    QTest::newRow("linked directory") << "/bin/app" << "/usr/bin/app";
    QTest::newRow("dot-dot after a linked directory is physical") << "/opt/lib-link/../bin/app" << "/usr/bin/app";
    QTest::newRow("link climbing above the root") << "/usr/bin/up" << "/usr/bin/app";
    QTest::newRow("through a file") << "/usr/bin/app/../app" << "";
    QTest::newRow("missing") << "/usr/bin/gone" << "";
    QTest::newRow("dangling link") << "/usr/bin/dangling" << "";
    QTest::newRow("links in a loop") << "/usr/bin/loop1" << "";
    QTest::newRow("relative path") << "usr/bin/app" << "";
}

// A root with links of every kind; none of its targets exists on the host.
void TestLaunchCommand::realPathStaysInTheRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, real);
    TestEnv::TempRoot root;
    QVERIFY(root.writeFile("/usr/bin/app", "x"));
    QVERIFY(root.writeFile("/usr/lib/app/run", "x"));
    QVERIFY(QDir().mkpath(root.path("/opt")));
    const QList<QPair<QString, QString>> links{
        {"/usr/bin/rel", "../lib/app/run"}, {"/usr/bin/abs", "/usr/lib/app/run"},
        {"/bin", "usr/bin"},                {"/opt/lib-link", "/usr/lib"},
        {"/usr/bin/up", "../../../../../../../../usr/bin/app"},
        {"/usr/bin/dangling", "/usr/bin/zz-not-there"},
        {"/usr/bin/loop1", "loop2"},        {"/usr/bin/loop2", "/usr/bin/loop1"}};
    for (const auto &link : links)
        QVERIFY(QFile::link(link.second, root.path(link.first)));
    QCOMPARE(PackageFiles::realPath(path), real);
}

void TestLaunchCommand::rowCommandIsBounded_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QStringList>("started"); // empty: nothing
    const QStringList envEntry{"/usr/bin/env", "--help"};
    const QStringList preferred{"/usr/bin/zz-app", "--own"};
    QTest::newRow("4096 bytes choose") << "/usr/bin/env " + QString(4096 - 13, 'x') << true << envEntry;
    QTest::newRow("4097 bytes are not split") << "/usr/bin/env " + QString(4096 - 12, 'x') << true << preferred;
    QTest::newRow("bytes, not characters") << "/usr/bin/env " + QString(1400, QChar(0x4e2d)) << true << preferred;
    QTest::newRow("40 MB") << "/usr/bin/env " + QString(40 << 20, 'x') << true << preferred;
    QTest::newRow("no entry: the row's program is not started")
        << "/usr/bin/env " + QString(4096 - 13, 'x') << false << QStringList();
    QTest::newRow("no entry, 4097 bytes") << "/usr/bin/env " + QString(4096 - 12, 'x') << false << QStringList();
}

// A row command beyond 4096 bytes is refused before it is split, with one
// log line naming the package: it chooses no entry. Without an entry the
// row starts nothing at all, not even the package's own program it names.
void TestLaunchCommand::rowCommandIsBounded()
{
    QFETCH(QString, cmd);
    QFETCH(bool, withEntries);
    QFETCH(QStringList, started);
    TestEnv::TempRoot root;
    QMap<QString, QByteArray> files{{"/usr/bin/env", "#!/bin/sh\n"}, {"/usr/bin/zz-app", "#!/bin/sh\n"}};
    if (withEntries) {
        files.insert("/usr/share/applications/zz-app.desktop", (kEntry + "Exec=/usr/bin/zz-app --own\n").toUtf8());
        files.insert("/usr/share/applications/env.desktop", (kEntry + "Exec=/usr/bin/env --help\n").toUtf8());
    }
    QVERIFY(TestEnv::installPackage(root, "zz-app", files));
    if (withEntries && cmd.toUtf8().size() > 4096)
        QTest::ignoreMessage(QtWarningMsg, "ignoring the installed command of zz-app - it is longer than 4096 bytes");
    QString why;
    const LaunchCommand command = packageLaunchCommand("zz-app", cmd, &why);
    if (started.isEmpty()) {
        QVERIFY(!command.isValid());
        QCOMPARE(why, QStringLiteral("the package has no desktop entry"));
        return;
    }
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
}

ZZ_TEST_GUILESS_MAIN(TestLaunchCommand)
#include "TestLaunchCommand.moc"
