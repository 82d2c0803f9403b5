/*
 * Checks how ShellCommand::parse sorts command strings into a few known kinds or rejects them. Two
 * data-driven pairs do this: one lists spellings that must be recognised, with the parts expected
 * from them, the other lists strings that must come back as Rejected. The commands are passed to
 * the parser as text, and the test itself starts none of them. Many rejected rows differ from an
 * accepted spelling in one respect, so a change to the parser shows which rule it loosened.
 */
#include "service/shellcommand.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestShellCommand : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("downloadDir");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QStringList>("scriptArgs");
        // Kinds are held as int, so the enum needs no meta-type registration to be a test column.
        const int copy = ShellCommand::CopyArchives, remove = ShellCommand::RemoveDownload;
        // The expected directory is the path without the package and without a trailing slash:
        // "/home/ann/.zebpkg/gimp" splits into this and "gimp".
        const QString dl = QStringLiteral("/home/ann/.zebpkg");
        QTest::newRow("install, quoted dir")
            << QStringLiteral("sh -c \"install -m 644 '/home/ann/.zebpkg/gimp'/*.deb /var/cache/apt/archives/\"")
            << copy << dl << QStringLiteral("gimp") << QStringList();
        // Varies several things at once: the full path of sh, a mode with a leading zero, an extra
        // -p, the slash inside the quotes and a destination without its final slash.
        QTest::newRow("install, quoted with slash")
            << QStringLiteral("/bin/sh -c \"install -m 0644 -p '/home/ann/.zebpkg/lib+x.y-1/'*.deb /var/cache/apt/archives\"")
            << copy << dl << QStringLiteral("lib+x.y-1") << QStringList();
        QTest::newRow("quoted destination")
            << QStringLiteral("sh -c \"install -m 644 '/home/ann/.zebpkg/gimp'/*.deb '/var/cache/apt/archives/'\"")
            << copy << dl << QStringLiteral("gimp") << QStringList();
        // With -t the destination comes before the source, so the parser cannot go by position
        // alone.
        QTest::newRow("cp, -t target")
            << QStringLiteral("sh -c \"cp -f -t /var/cache/apt/archives/ /home/ann/.zebpkg/vim/*.deb\"")
            << copy << dl << QStringLiteral("vim") << QStringList();
        // After C++ unescaping the command holds \" inside the outer double quotes; removing that
        // level leaves a normally quoted path for the inner script.
        QTest::newRow("escaped double quotes")
            << QStringLiteral("sh -c \"install -m644 \\\"/home/ann/.zebpkg/vim\\\"/*.deb /var/cache/apt/archives/\"")
            << copy << dl << QStringLiteral("vim") << QStringList();
        QTest::newRow("rm without shell")
            << QStringLiteral("rm -rf \"/home/ann/.zebpkg/gimp\"") << remove << dl
            << QStringLiteral("gimp") << QStringList();
        QTest::newRow("rm in shell")
            << QStringLiteral("sh -c \"rm -r -f '/home/ann/.zebpkg/gimp'\"") << remove << dl
            << QStringLiteral("gimp") << QStringList();
        // The script arguments are those after the script's path, in order; the download fields
        // stay empty for this kind.
        QTest::newRow("shortcut")
            << QStringLiteral("sh /opt/app/shortcut.sh ann gimp.desktop /usr/share/applications/gimp.desktop /home/ann/桌面")
            << int(ShellCommand::CreateShortcut) << QString() << QString()
            << QStringList{"ann", "gimp.desktop", "/usr/share/applications/gimp.desktop", "/home/ann/桌面"};
        // The quoted blank must not split the last argument: three arguments are expected, not
        // four.
        QTest::newRow("remove shortcut, quoted blank")
            << QStringLiteral("sh /opt/app/rmshortcut.sh ann gimp.desktop \"/home/ann/My Desktop\"")
            << int(ShellCommand::RemoveShortcut) << QString() << QString()
            << QStringList{"ann", "gimp.desktop", "/home/ann/My Desktop"};
    }
    void accepted()
    {
        QFETCH(QString, command);
        QFETCH(int, kind);
        QFETCH(QString, downloadDir);
        QFETCH(QString, package);
        QFETCH(QStringList, scriptArgs);
        const ShellCommand cmd = ShellCommand::parse(command);
        QCOMPARE(int(cmd.kind), kind);
        QCOMPARE(cmd.downloadDir, downloadDir);
        QCOMPARE(cmd.packageName, package);
        QCOMPARE(cmd.scriptArgs, scriptArgs);
        // Rows with and without the final slash on the destination must give this same value.
        if (kind == ShellCommand::CopyArchives)
            QCOMPARE(cmd.archiveDir, QStringLiteral("/var/cache/apt/archives"));
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("empty") << QString();
        QTest::newRow("arbitrary program") << QStringLiteral("/usr/bin/id");
        QTest::newRow("true") << QStringLiteral("true");
        QTest::newRow("shell with other script") << QStringLiteral("sh -c \"id > /tmp/x\"");
        // The part before the semicolon has the shape of an accepted removal, so what follows it
        // must be enough to reject the whole string.
        QTest::newRow("second command")
            << QStringLiteral("sh -c \"rm -rf /home/ann/.zebpkg/gimp; id\"");
        QTest::newRow("and-list")
            << QStringLiteral("sh -c \"rm -rf /home/ann/.zebpkg/gimp && id\"");
        QTest::newRow("command substitution")
            << QStringLiteral("sh -c \"rm -rf /home/ann/.zebpkg/$(id)\"");
        // Backquotes still run inside double quotes, so quoting the path does not make it a fixed
        // name.
        QTest::newRow("substitution in double quotes")
            << QStringLiteral("sh -c 'rm -rf \"/home/ann/.zebpkg/`id`\"'");
        QTest::newRow("redirection")
            << QStringLiteral("sh -c \"install /home/ann/.zebpkg/a/*.deb /var/cache/apt/archives >/etc/x\"");
        // As a package name, ".." would make the target /home/ann itself.
        QTest::newRow("dot-dot package") << QStringLiteral("rm -rf /home/ann/.zebpkg/..");
        QTest::newRow("dot-dot inside path") << QStringLiteral("rm -rf /home/ann/.zebpkg/../.ssh");
        // The three steps up lead from .zebpkg to /home/ann, /home and then the root, so the
        // source would be /etc.
        QTest::newRow("path escaping dir")
            << QStringLiteral("sh -c \"install '/home/ann/.zebpkg/../../../etc'/*.deb /var/cache/apt/archives/\"");
        QTest::newRow("not a download dir") << QStringLiteral("rm -rf /etc/apt");
        QTest::newRow("not recursive") << QStringLiteral("rm -f /home/ann/.zebpkg/gimp");
        QTest::newRow("two paths") << QStringLiteral("rm -rf /home/ann/.zebpkg/a /home/ann/.zebpkg/b");
        QTest::newRow("upper-case package") << QStringLiteral("rm -rf /home/ann/.zebpkg/Gimp");
        // The shell would expand this to the directories of all packages, while a removal names
        // one.
        QTest::newRow("glob in rm") << QStringLiteral("sh -c \"rm -rf /home/ann/.zebpkg/*\"");
        // Inside single quotes the shell does not expand the star, so this names a file literally
        // called "*.deb".
        QTest::newRow("quoted glob copies nothing real")
            << QStringLiteral("sh -c \"install '/home/ann/.zebpkg/a/*.deb' /var/cache/apt/archives/\"");
        QTest::newRow("glob not .deb")
            << QStringLiteral("sh -c \"install /home/ann/.zebpkg/a/* /var/cache/apt/archives/\"");
        QTest::newRow("two sources")
            << QStringLiteral("sh -c \"install /home/ann/.zebpkg/a/*.deb /home/ann/.zebpkg/b/*.deb /var/cache/apt/archives/\"");
        // The leading 4 sets the set-user-ID bit on the copies; the accepted rows use 644 or 0644.
        QTest::newRow("other mode")
            << QStringLiteral("sh -c \"install -m 4755 /home/ann/.zebpkg/a/*.deb /var/cache/apt/archives/\"");
        QTest::newRow("owner option")
            << QStringLiteral("sh -c \"install -o ann /home/ann/.zebpkg/a/*.deb /var/cache/apt/archives/\"");
        // Without a shell nothing expands the glob. A removal needs no expansion, which is why the
        // plain rm above is accepted.
        QTest::newRow("copy without shell")
            << QStringLiteral("install /home/ann/.zebpkg/a/*.deb /var/cache/apt/archives/");
        QTest::newRow("unterminated quote") << QStringLiteral("sh -c \"rm -rf '/home/ann/.zebpkg/a\"");
        // What $HOME stands for is known when the shell runs, not when the string is parsed; the
        // tilde in the next row is the same case.
        QTest::newRow("variable") << QStringLiteral("sh -c \"rm -rf $HOME/.zebpkg/a\"");
        QTest::newRow("tilde") << QStringLiteral("sh -c \"rm -rf ~/.zebpkg/a\"");
        QTest::newRow("shortcut wrong argument count") << QStringLiteral("sh /opt/app/shortcut.sh ann x");
        // Has four arguments like the accepted shortcut row, so the script's name decides.
        QTest::newRow("other script") << QStringLiteral("sh /opt/app/evil.sh a b c d");
        QTest::newRow("shortcut without sh") << QStringLiteral("/opt/app/shortcut.sh a b c d");
        QTest::newRow("sh -c with shortcut")
            << QStringLiteral("sh -c \"sh /opt/app/shortcut.sh a b c d\"");
    }
    void rejected()
    {
        QFETCH(QString, command);
        QCOMPARE(int(ShellCommand::parse(command).kind), int(ShellCommand::Rejected));
    }
};

ZZ_TEST_GUILESS_MAIN(TestShellCommand)
#include "TestShellCommand.moc"
