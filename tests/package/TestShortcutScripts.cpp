// The desktop shortcut scripts: a launcher is copied and removed with the
// desktop user's own rights, and arguments that point elsewhere are refused.
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs shortcut.sh and rmshortcut.sh through sh and checks the exit code and what is left in a
// desktop directory. initTestCase builds a temporary tree with one application entry and a
// desktop, kept in entry and desktop for the other slots; onlyTheirOwnLaunchers takes a fresh
// desktop for each row. Data rows carry placeholder words that the test functions replace with
// real paths. The shared desktop has to be empty again after copyAndRemoveAsUser, since
// refusedArguments expects an empty listing.
class TestShortcutScripts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copyAndRemoveAsUser();
    void refusedArguments_data();
    void refusedArguments();
    void onlyTheirOwnLaunchers_data();
    void onlyTheirOwnLaunchers();

private:
    int runScript(const QString &name, const QStringList &args);
    QTemporaryDir dir;
    QString entry, desktop;
};

// The script is handed to sh by its path, so it needs no execute permission in the source tree.
// The callers take 0 as accepted and anything else as refused.
int TestShortcutScripts::runScript(const QString &name, const QStringList &args)
{
    return TestEnv::run("sh", QStringList{TestEnv::sourceDir() + "/dist/" + name} + args);
}

// QTemporaryDir opens its directory to the owner alone, so it is widened to 0755; otherwise nobody
// could not reach the entry or the desktop inside. The desktop gets 0777 because nobody has to
// create and delete files in it.
void TestShortcutScripts::initTestCase()
{
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QDir().mkpath(dir.path() + "/usr/share/applications");
    entry = dir.path() + "/usr/share/applications/zz-a.desktop";
    QFile f(entry);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nName=A\n");
    f.close();
    desktop = dir.path() + "/Desktop";
    QDir().mkpath(desktop);
    ::chmod(QFile::encodeName(desktop).constData(), 0777);
}

void TestShortcutScripts::copyAndRemoveAsUser()
{
    QCOMPARE(runScript("shortcut.sh", {"nobody", "zz-a.desktop", entry, desktop}), 0);
    const QFileInfo made(desktop + "/zz-a.desktop");
    QVERIFY(made.exists());
    QFile copy(made.filePath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy is the entry with one line added right after the group header, naming the source
    // file. This line is what both scripts later go by to tell their own launchers from the
    // user's.
    QCOMPARE(copy.readAll(), "[Desktop Entry]\nX-Zuzuzozo-Entry=" + QFile::encodeName(entry) + "\nName=A\n");
    // 65534 is taken as the uid of nobody; the check depends on the system using that number.
    QCOMPARE(made.ownerId(), uint(65534));
    QVERIFY(made.isExecutable());
    QCOMPARE(runScript("rmshortcut.sh", {"nobody", "zz-a.desktop", desktop}), 0);
    QVERIFY(!QFileInfo::exists(desktop + "/zz-a.desktop"));

    // A desktop directory the user may not write is not written as root.
    const QString rootOnly = dir.path() + "/rootonly";
    // Not widened like the desktop, so under a usual umask only the user running the test may
    // write here.
    QDir().mkpath(rootOnly);
    QVERIFY(runScript("shortcut.sh", {"nobody", "zz-a.desktop", entry, rootOnly}) != 0);
    QVERIFY(!QFileInfo::exists(rootOnly + "/zz-a.desktop"));
}

void TestShortcutScripts::refusedArguments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("name with a path") << "shortcut.sh"
                                      << QStringList{"nobody", "../x.desktop", "ENTRY", "DESKTOP"};
    QTest::newRow("not an application entry")
        << "shortcut.sh" << QStringList{"nobody", "passwd", "/etc/passwd", "DESKTOP"};
    QTest::newRow("entry of another name")
        << "shortcut.sh" << QStringList{"nobody", "other.desktop", "ENTRY", "DESKTOP"};
    // The file name matches the requested one, but the entry lies one folder down, where its
    // desktop file ID is sub-zz-a.desktop.
    QTest::newRow("entry in a sub-folder of another ID")
        << "shortcut.sh" << QStringList{"nobody", "zz-a.desktop", "SUB", "DESKTOP"};
    QTest::newRow("unknown user") << "shortcut.sh"
                                  << QStringList{"zz-no-such-user", "zz-a.desktop", "ENTRY", "DESKTOP"};
    QTest::newRow("remove with a path") << "rmshortcut.sh"
                                        << QStringList{"nobody", "../../etc/x.desktop", "DESKTOP"};
    // "Desktop" reaches the script as it stands, because the placeholder replacement is
    // case-sensitive.
    QTest::newRow("relative directory") << "rmshortcut.sh"
                                        << QStringList{"nobody", "zz-a.desktop", "Desktop"};
}

void TestShortcutScripts::refusedArguments()
{
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    const QString sub = dir.path() + "/usr/share/applications/sub/zz-a.desktop";
    QVERIFY(QDir().mkpath(QFileInfo(sub).path()));
    // The first row makes the copy and later rows reuse it; QFile::copy returns false when the
    // target exists, so existence is asked first.
    QVERIFY(QFile::exists(sub) || QFile::copy(entry, sub));
    args.replaceInStrings("SUB", sub);
    args.replaceInStrings("ENTRY", entry);
    args.replaceInStrings("DESKTOP", desktop);
    QVERIFY(runScript(script, args) != 0);
    QCOMPARE(QDir(desktop).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestShortcutScripts::onlyTheirOwnLaunchers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("launcher"); // "-> TARGET": a link
    QTest::addColumn<bool>("kept");
    // The name differs from the entry's "A", so a replaced launcher can be told from one left
    // untouched.
    const QByteArray made = "[Desktop Entry]\nX-Zuzuzozo-Entry=ENTRY\nName=Before\n";
    // Becomes the entry's path with ".old" appended: shortcut.sh must leave it, as it belongs to
    // another entry, while rmshortcut.sh removes it, hence !removal as the kept value.
    const QByteArray madeOfAnother = "[Desktop Entry]\nX-Zuzuzozo-Entry=ENTRY.old\nName=A\n";
    const QByteArray own = "[Desktop Entry]\nName=A\n";
    const QByteArray keyElsewhere = "[Desktop Entry]\nName=A\n[Desktop Action x]\nX-Zuzuzozo-Entry=ENTRY\n";
    const QByteArray keyTwice = "[Desktop Entry]\nX-Zuzuzozo-Entry=ENTRY\nX-Zuzuzozo-Entry=ENTRY\n";
    for (const char *script : {"shortcut.sh", "rmshortcut.sh"}) {
        // Comparing with a QByteArray compares the text; two plain char pointers would compare
        // addresses.
        const bool removal = script == QByteArrayLiteral("rmshortcut.sh");
        QTest::addRow("%s, made of the entry", script) << script << made << false;
        QTest::addRow("%s, made of another file", script) << script << madeOfAnother << !removal;
        QTest::addRow("%s, the user's own", script) << script << own << true;
        QTest::addRow("%s, the key in another group", script) << script << keyElsewhere << true;
        QTest::addRow("%s, the key twice", script) << script << keyTwice << true;
        QTest::addRow("%s, a link to a launcher made of the entry", script) << script << QByteArray("-> made") << true;
    }
}

// A launcher is replaced only when shortcut.sh made it of the same entry,
// and removed only when shortcut.sh made it; a file the user made, and a
// link, stay as they are.
void TestShortcutScripts::onlyTheirOwnLaunchers()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, launcher);
    QFETCH(bool, kept);
    QTemporaryDir userDesktop;
    ::chmod(QFile::encodeName(userDesktop.path()).constData(), 0777);
    const QString path = userDesktop.path() + "/zz-a.desktop";
    launcher.replace("ENTRY", QFile::encodeName(entry));
    if (launcher.startsWith("-> ")) {
        QFile made(userDesktop.path() + "/made");
        QVERIFY(made.open(QIODevice::WriteOnly));
        // The target carries a valid marker for this very entry, so being a link is the only
        // ground for keeping it.
        made.write("[Desktop Entry]\nX-Zuzuzozo-Entry=" + QFile::encodeName(entry) + "\nName=A\n");
        made.close();
        QVERIFY(QFile::link(userDesktop.path() + "/made", path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(launcher) == launcher.size());
    }
    const QStringList args = script == QLatin1String("shortcut.sh")
                                 ? QStringList{"nobody", "zz-a.desktop", entry, userDesktop.path()}
                                 : QStringList{"nobody", "zz-a.desktop", userDesktop.path()};
    // Leaving a file alone is no error: the scripts return 0 for kept rows too.
    QCOMPARE(runScript(script, args), 0);
    QFile after(path);
    const bool removal = script == QLatin1String("rmshortcut.sh");
    if (kept) {
        QCOMPARE(QFileInfo(path).isSymLink(), launcher.startsWith("-> "));
        QVERIFY(after.open(QIODevice::ReadOnly));
        // For a link, launcher holds "-> made" and not file content, so only the link itself and
        // its readable target are checked.
        if (!launcher.startsWith("-> "))
            QCOMPARE(after.readAll(), launcher);
    } else if (removal) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QVERIFY(after.open(QIODevice::ReadOnly));
        // "Name=A" in place of "Name=Before" shows that the file was rewritten from the entry, and
        // the owner changes to nobody with it.
        QCOMPARE(after.readAll(), "[Desktop Entry]\nX-Zuzuzozo-Entry=" + QFile::encodeName(entry) + "\nName=A\n");
        QCOMPARE(QFileInfo(path).ownerId(), uint(65534));
    }
    // Hidden files count, so a leftover temporary file would show. A link row has the link and its
    // target, 2; a removed launcher gives 0; a kept or replaced one gives 1.
    QCOMPARE(QDir(userDesktop.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             launcher.startsWith("-> ") ? 2 : int(!(removal && !kept)));
}

ZZ_TEST_GUILESS_MAIN(TestShortcutScripts)
#include "TestShortcutScripts.moc"
