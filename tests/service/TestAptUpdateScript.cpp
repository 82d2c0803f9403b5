// The package-list refresh script, run directly against the sample store's
// repository inside a temporary root.
#include "tests/support/aptroot.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Each row builds a fresh apt root whose single source points at the shared server, runs the
// script with a controlled environment, and then checks two results that must agree: the exit code
// and the presence of downloaded package lists.
class TestAptUpdateScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void refresh_data();
    void refresh();

private:
    SampleServer *m_server = nullptr;
};

void TestAptUpdateScript::initTestCase()
{
    m_server = new SampleServer;
    QVERIFY(m_server->start(60000));
    QVERIFY(!m_server->aptRepoUrl().isEmpty());
}

void TestAptUpdateScript::cleanupTestCase()
{
    delete m_server;
}

void TestAptUpdateScript::refresh_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("config"); // how the script finds the root's apt configuration
    QTest::addColumn<bool>("refreshed");

    QTest::newRow("APT_CONFIG inside the root") << true << "env" << true;
    QTest::newRow("the root's etc/apt/apt.conf") << true << "rootfile" << true;
    // This value matches both contains() checks in refresh(), so the variable points outside the
    // root while a usable apt.conf lies inside it.
    QTest::newRow("APT_CONFIG outside the root is ignored") << true << "outside+rootfile" << true;
    QTest::newRow("no configuration in the root") << true << "none" << false;
    QTest::newRow("unsigned source is refused by apt") << false << "env" << false;
}

void TestAptUpdateScript::refresh()
{
    QFETCH(bool, trusted);
    QFETCH(QString, config);
    QFETCH(bool, refreshed);

    TestEnv::TempRoot root;
    TestApt::AptRoot apt(root.root());
    const QString source = (trusted ? QStringLiteral("deb [trusted=yes] ") : QStringLiteral("deb "))
        + m_server->aptRepoUrl() + QStringLiteral(" ./");
    QVERIFY(apt.prepare({source}));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZUZUZOZO_ROOT", root.root());
    // An APT_CONFIG inherited from the caller's environment would otherwise decide the rows that
    // mean to run without one.
    env.remove("APT_CONFIG");
    if (config == "env")
        env.insert("APT_CONFIG", apt.configFile());
    // The path names no usable configuration, so a successful refresh in this row must come from
    // the file in the root.
    if (config.contains("outside"))
        env.insert("APT_CONFIG", "/nonexistent/apt.conf");
    if (config.contains("rootfile"))
        QVERIFY(QFile::copy(apt.configFile(), root.path("/etc/apt/apt.conf")));

    QProcess script;
    script.setProcessEnvironment(env);
    // Merging standard error into the output puts apt's messages into the failure text of the
    // checks below.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("/bin/sh", {TestEnv::sourceDir() + "/dist/aptupdate.sh"});
    QVERIFY(script.waitForFinished(60000));
    const QByteArray output = script.readAll();
    QVERIFY2((script.exitCode() == 0) == refreshed, output.constData());

    // With refreshed true at least one list must exist; with it false there must be none, so a
    // failed run may not leave a list behind.
    const QStringList lists = QDir(root.path("/var/lib/apt/lists")).entryList({"*_Packages*"}, QDir::Files);
    QVERIFY2(lists.isEmpty() != refreshed, output.constData());
}

ZZ_TEST_GUILESS_MAIN(TestAptUpdateScript)
#include "TestAptUpdateScript.moc"
