/*
 * Feeds hand-written dpkg status text to Updater::installedVersionIn and compares the answer with
 * the version expected for zeb-zuzuzozo. The data method supplies one text and one result per row,
 * and the test method runs once for each. A version is expected only where the package's own
 * stanza says "install ok installed"; the other rows expect QString(), which QCOMPARE also finds
 * equal to an empty string.
 */
#include <QtTest>

#include "tests/support/testmain.h"
#include "updater/installedversion.h"

// The store package's installed version, from the dpkg status text.
class TestUpdaterInstalledVersion : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
};

void TestUpdaterInstalledVersion::version_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("version");

    // The blank line at the end closes this stanza, so text appended to it starts a new one. The
    // package name begins with the wanted name: a lookup by prefix would answer 9.
    const QByteArray other = "Package: zeb-zuzuzozo-data\nStatus: install ok installed\nVersion: 9\n\n";
    QTest::newRow("installed") << QByteArray(other + "Package: zeb-zuzuzozo\nStatus: install ok installed\n"
                                                     "Version: 1:2.0.0-1\nDescription: x\n more\n")
                               << "1:2.0.0-1";
    // Version stands before Package, so a parser can't pick the version up only after it has seen
    // the name; it has to judge the stanza as a whole. The text also ends without a blank line, so
    // the end of input must close the stanza.
    QTest::newRow("fields in any order, CRLF")
        << QByteArray("Version: 1.9.0-1\r\nStatus: install ok installed\r\nPackage: zeb-zuzuzozo\r\n")
        << "1.9.0-1";
    QTest::newRow("configuration files left") << QByteArray(
        "Package: zeb-zuzuzozo\nStatus: deinstall ok config-files\nVersion: 1.9.0-1\n") << QString();
    QTest::newRow("half configured") << QByteArray(
        "Package: zeb-zuzuzozo\nStatus: install reinstreq half-configured\nVersion: 2.0.0-1\n") << QString();
    QTest::newRow("only a similar name") << other << QString();
    // The leading space makes this line part of Description. Trimming lines before looking for
    // "Package:" would wrongly find the package here.
    QTest::newRow("name in a continuation line")
        << QByteArray("Package: x\nStatus: install ok installed\nVersion: 3\nDescription: d\n"
                      " Package: zeb-zuzuzozo\n") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestUpdaterInstalledVersion::version()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, version);
    QCOMPARE(Updater::installedVersionIn(status, QStringLiteral("zeb-zuzuzozo")), version);
}

ZZ_TEST_GUILESS_MAIN(TestUpdaterInstalledVersion)
#include "TestUpdaterInstalledVersion.moc"
