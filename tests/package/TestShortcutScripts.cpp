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

class TestShortcutScripts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copyAndRemoveAsUser();
    void refusedArguments_data();
    void refusedArguments();

private:
    int runScript(const QString &name, const QStringList &args);
    QTemporaryDir dir;
    QString entry, desktop;
};

int TestShortcutScripts::runScript(const QString &name, const QStringList &args)
{
    return TestEnv::run("sh", QStringList{TestEnv::sourceDir() + "/dist/" + name} + args);
}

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
    QCOMPARE(made.ownerId(), uint(65534));
    QVERIFY(made.isExecutable());
    QCOMPARE(runScript("rmshortcut.sh", {"nobody", "zz-a.desktop", desktop}), 0);
    QVERIFY(!QFileInfo::exists(desktop + "/zz-a.desktop"));

    // A desktop directory the user may not write is not written as root.
    const QString rootOnly = dir.path() + "/rootonly";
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
    QTest::newRow("entry in a sub-folder of another ID")
        << "shortcut.sh" << QStringList{"nobody", "zz-a.desktop", "SUB", "DESKTOP"};
    QTest::newRow("unknown user") << "shortcut.sh"
                                  << QStringList{"zz-no-such-user", "zz-a.desktop", "ENTRY", "DESKTOP"};
    QTest::newRow("remove with a path") << "rmshortcut.sh"
                                        << QStringList{"nobody", "../../etc/x.desktop", "DESKTOP"};
    QTest::newRow("relative directory") << "rmshortcut.sh"
                                        << QStringList{"nobody", "zz-a.desktop", "Desktop"};
}

void TestShortcutScripts::refusedArguments()
{
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    const QString sub = dir.path() + "/usr/share/applications/sub/zz-a.desktop";
    QVERIFY(QDir().mkpath(QFileInfo(sub).path()));
    QVERIFY(QFile::exists(sub) || QFile::copy(entry, sub));
    args.replaceInStrings("SUB", sub);
    args.replaceInStrings("ENTRY", entry);
    args.replaceInStrings("DESKTOP", desktop);
    QVERIFY(runScript(script, args) != 0);
    QCOMPARE(QDir(desktop).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

ZZ_TEST_GUILESS_MAIN(TestShortcutScripts)
#include "TestShortcutScripts.moc"
