// The parts of an installed program's start that read what others wrote: the
// Exec line of a desktop file, and paths inside the system root, whose links
// must never lead out to the host's files.
#include "client/package/launchcommand.h"
#include "client/package/packagefiles.h"
#include "tests/support/installedpackage.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestLaunchCommand : public QObject
{
    Q_OBJECT
private slots:
    void desktopExecWords_data();
    void desktopExecWords();
    void realPathStaysInTheRoot_data();
    void realPathStaysInTheRoot();
    void rowCommandIsBounded_data();
    void rowCommandIsBounded();
};

void TestLaunchCommand::desktopExecWords_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("blanks split") << " /usr/bin/app  --a\t-b " << QStringList{"/usr/bin/app", "--a", "-b"};
    QTest::newRow("field codes go, alone or inside a word")
        << "app %U --file=%f %i %c %k" << QStringList{"app", "--file="};
    QTest::newRow("%% is a percent sign") << "app 100%% %%f" << QStringList{"app", "100%", "%f"};
    QTest::newRow("double quotes group, backslash escapes inside")
        << R"(app "a b" "say \"hi\"" "\$HOME \`x\` \\\\")" << QStringList{"app", "a b", "say \"hi\"", "$HOME `x` \\"};
    QTest::newRow("single quotes group literally") << R"(sh -c 'echo "$1" \s')" << QStringList{"sh", "-c", "echo \"$1\"  "};
    QTest::newRow("string escapes come first") << R"(app "a\sb" a\tb x\\\\y)" << QStringList{"app", "a b", "a", "b", "x\\y"};
    QTest::newRow("an empty quoted word stays") << R"(app "" x)" << QStringList{"app", "", "x"};
    QTest::newRow("shell text is only text") << "app $(id) ;rm `x` >f" << QStringList{"app", "$(id)", ";rm", "`x`", ">f"};
    QTest::newRow("unclosed double quote") << R"(app "a b)" << QStringList();
    QTest::newRow("unclosed single quote") << "app 'a" << QStringList();
    QTest::newRow("empty") << "   " << QStringList();
}

void TestLaunchCommand::desktopExecWords()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, words);
    QCOMPARE(::desktopExecWords(exec), words);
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
    QTest::newRow("4096 bytes, no entry: the program alone")
        << "/usr/bin/env " + QString(4096 - 13, 'x') << false << QStringList{"/usr/bin/env"};
    QTest::newRow("4097 bytes, no entry: nothing") << "/usr/bin/env " + QString(4096 - 12, 'x') << false
                                                   << QStringList();
}

// A row command beyond 4096 bytes is refused before it is split, with one
// log line naming the package: it chooses no entry, and starts nothing of its own.
void TestLaunchCommand::rowCommandIsBounded()
{
    QFETCH(QString, cmd);
    QFETCH(bool, withEntries);
    QFETCH(QStringList, started);
    TestEnv::TempRoot root;
    QMap<QString, QByteArray> files{{"/usr/bin/env", "#!/bin/sh\n"}, {"/usr/bin/zz-app", "#!/bin/sh\n"}};
    if (withEntries) {
        files.insert("/usr/share/applications/zz-app.desktop", "[Desktop Entry]\nExec=/usr/bin/zz-app --own\n");
        files.insert("/usr/share/applications/env.desktop", "[Desktop Entry]\nExec=/usr/bin/env --help\n");
    }
    QVERIFY(TestEnv::installPackage(root, "zz-app", files));
    if (cmd.toUtf8().size() > 4096)
        QTest::ignoreMessage(QtWarningMsg, "ignoring the installed command of zz-app - it is longer than 4096 bytes");
    QString why;
    const LaunchCommand command = packageLaunchCommand("zz-app", cmd, false, &why);
    if (started.isEmpty()) {
        QVERIFY(!command.isValid());
        QVERIFY2(why.endsWith("its row names no program"), qPrintable(why));
        return;
    }
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
}

ZZ_TEST_GUILESS_MAIN(TestLaunchCommand)
#include "TestLaunchCommand.moc"
