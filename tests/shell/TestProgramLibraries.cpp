// What the client maps before its window is up costs start-up time: the
// libraries it needs only later come on first use (the package engine with
// libapt-pkg when the task manager starts, QtNetwork with the first request,
// GIO when the desktop setting is read). The dynamic loader lists what the program itself brings in, the
// libraries it links and theirs, without running it.
#include "tests/support/testmain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class TestProgramLibraries : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void notMappedAtStart_data();
    void notMappedAtStart();

private:
    QByteArray m_mapped;
};

void TestProgramLibraries::initTestCase()
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZZ_CLIENT_PROGRAM), QStringList());
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    m_mapped = program.readAllStandardOutput();
    QVERIFY2(m_mapped.contains("libQt5Widgets.so"), m_mapped.constData());
}

void TestProgramLibraries::notMappedAtStart_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("package engine") << QByteArray("libapt-pkg.so");
    QTest::newRow("apt's compression") << QByteArray("libbz2.so");
    QTest::newRow("desktop settings") << QByteArray("libgio-2.0.so");
    QTest::newRow("gsettings-qt") << QByteArray("libgsettings-qt.so");
    QTest::newRow("network") << QByteArray("libQt5Network.so");
    QTest::newRow("network's Kerberos") << QByteArray("libgssapi_krb5.so");
}

void TestProgramLibraries::notMappedAtStart()
{
    QFETCH(QByteArray, library);
    QVERIFY2(!m_mapped.contains(library), m_mapped.constData());
}

ZZ_TEST_GUILESS_MAIN(TestProgramLibraries)
#include "TestProgramLibraries.moc"
