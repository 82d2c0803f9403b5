/*
 * Checks which texts isValidPackageName accepts as Debian package names. Each row is asked twice,
 * once with the default arguments, where an architecture after a colon is allowed, and once with
 * false, where it is not.
 */
#include "client/database/packagename.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestPackageName : public QObject
{
    Q_OBJECT
private slots:
    void isValidPackageName_data();
    void isValidPackageName();
};

void TestPackageName::isValidPackageName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withArch");
    QTest::addColumn<bool>("withoutArch");
    QTest::newRow("plain") << "bash" << true << true;
    QTest::newRow("digits and symbols") << "libstdc++6" << true << true;
    QTest::newRow("dots and hyphens") << "python3.11-venv" << true << true;
    QTest::newRow("starts with digit") << "0ad" << true << true;
    QTest::newRow("two characters") << "xz" << true << true;
    // Only the rows with a well-formed architecture differ between the two columns. A colon with
    // nothing behind it, capitals or a second colon fail both ways.
    QTest::newRow("architecture") << "libc6:amd64" << true << false;
    QTest::newRow("architecture with hyphen") << "libc6:kfreebsd-amd64" << true << false;
    QTest::newRow("one character") << "x" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("upper case") << "Bash" << false << false;
    // A leading hyphen would read as an option on a command line, and the slash, blank, quote and
    // semicolon below have a meaning to paths or the shell.
    QTest::newRow("starts with symbol") << "-rf" << false << false;
    QTest::newRow("slash") << "../../etc/passwd" << false << false;
    QTest::newRow("blank") << "a b" << false << false;
    QTest::newRow("quote") << "a'b" << false << false;
    QTest::newRow("semicolon") << "ab;reboot" << false << false;
    QTest::newRow("empty architecture") << "bash:" << false << false;
    QTest::newRow("upper-case architecture") << "bash:AMD64" << false << false;
    QTest::newRow("two qualifiers") << "bash:amd64:i386" << false << false;
    QTest::newRow("underscore") << "a_b" << false << false;
    QTest::newRow("non-ascii") << QString::fromUtf8("软件") << false << false;
}

void TestPackageName::isValidPackageName()
{
    QFETCH(QString, name);
    QFETCH(bool, withArch);
    QFETCH(bool, withoutArch);
    // The leading :: picks the global function; inside this class the plain name would find the
    // test slot.
    QCOMPARE(::isValidPackageName(name), withArch);
    QCOMPARE(::isValidPackageName(name, false), withoutArch);
}

ZZ_TEST_GUILESS_MAIN(TestPackageName)
#include "TestPackageName.moc"
