/*
 * Checks how AptPinning::writeIfMissing() derives one apt preferences file from another inside a
 * temporary root. The tests seed files under that root, call the function, then compare its return
 * value and the target's bytes. True means this call wrote the target; false is expected when the
 * target already exists or the source is absent. A source without a usable Pin line still yields a
 * target, an empty one.
 */
#include "service/aptpinning.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QtTest>

class TestAptPinning : public QObject
{
    Q_OBJECT
private slots:
    void derivedFile_data();
    void derivedFile();
    void existingTargetIsLeftAlone_data();
    void existingTargetIsLeftAlone();
    void missingSourceWritesNothing();
};

static QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as a marker text, so a row expecting an empty target
    // passes only if the file was really created.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestAptPinning::derivedFile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("second of three lines")
        << QByteArray("Package: *\nPin: origin deb.example.org\nPin-Priority: 900\n")
        << QByteArray("Package: *\nPin: release o=varerevuva\nPin-Priority: 900\n");
    QTest::newRow("only the first Pin line after the first line")
        << QByteArray("Package: *\nPin: a\nPin-Priority: 1\n\nPackage: x\nPin: b\n")
        << QByteArray("Package: *\nPin: release o=varerevuva\nPin-Priority: 1\n\nPackage: x\nPin: b\n");
    QTest::newRow("Pin only on the first line") << QByteArray("Pin: a\nPin-Priority: 1\n")
                                                << QByteArray();
    // Being on the second line is not enough: after an empty first line the Pin line is not
    // matched, and the target comes out empty.
    QTest::newRow("empty first line, Pin second") << QByteArray("\nPin: a\nPin-Priority: 1\n")
                                                  << QByteArray();
    QTest::newRow("Pin line without line feed") << QByteArray("Package: *\nPin: a")
                                                << QByteArray();
    QTest::newRow("no Pin line") << QByteArray("Package: *\nPin-Priority: 1\n") << QByteArray();
    // The replacement runs up to the line feed and takes the carriage return with it, so the new
    // Pin line ends in \n while its neighbours keep \r\n.
    QTest::newRow("CRLF kept") << QByteArray("Package: *\r\nPin: a\r\nX: y\r\n")
                               << QByteArray("Package: *\r\nPin: release o=varerevuva\nX: y\r\n");
}

void TestAptPinning::derivedFile()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    TestEnv::TempRoot root;
    QVERIFY(root.writeFile("/etc/apt/preferences.d/99priority", source));

    QVERIFY(AptPinning::writeIfMissing());
    const QString path = root.path("/etc/apt/preferences.d/100zuzuzozo");
    QCOMPARE(readFile(path), target);
    // Written once: a second start leaves it as it is.
    QVERIFY(!AptPinning::writeIfMissing());
    QCOMPARE(readFile(path), target);
    // Only the target is left in the directory (no temporary file).
    QCOMPARE(QDir(root.path("/etc/apt/preferences.d")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestAptPinning::existingTargetIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("own content") << QByteArray("Package: *\nPin: release o=other\n");
}

void TestAptPinning::existingTargetIsLeftAlone()
{
    QFETCH(QByteArray, existing);
    TestEnv::TempRoot root;
    // The Pin line here is replaceable, so a false return points to the existing target and not to
    // the source.
    QVERIFY(root.writeFile("/etc/apt/preferences.d/99priority", "A: b\nPin: x\nC: d\n"));
    QVERIFY(root.writeFile("/etc/apt/preferences.d/100zuzuzozo", existing));
    QVERIFY(!AptPinning::writeIfMissing());
    QCOMPARE(readFile(root.path("/etc/apt/preferences.d/100zuzuzozo")), existing);
}

void TestAptPinning::missingSourceWritesNothing()
{
    TestEnv::TempRoot root;
    QVERIFY(!AptPinning::writeIfMissing());
    QVERIFY(!QFile::exists(root.path("/etc/apt/preferences.d/100zuzuzozo")));
}

ZZ_TEST_GUILESS_MAIN(TestAptPinning)
#include "TestAptPinning.moc"
