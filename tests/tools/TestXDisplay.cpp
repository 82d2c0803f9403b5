// The tests' private X server admits only the test process that started it
// (and the programs it starts): GUI suites run their clients as root, and no
// other local user may take screenshots of them or send them input.
#include "tests/support/testmain.h"
#include "tests/support/xdisplay.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestXDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void admitsOnlyTheCookie_data();
    void admitsOnlyTheCookie();

private:
    // Exit code of xdpyinfo on the display, run as `uid` (0: this user) with
    // the given XAUTHORITY (empty: none at all, and no home to fall back on).
    int connect(uid_t uid, const QString &authority);

    TestEnv::XDisplay m_display;
    QTemporaryDir m_dir;
};

void TestXDisplay::initTestCase()
{
    QVERIFY2(m_display.start(320, 240, true), qPrintable(m_display.errorString()));
    QVERIFY(m_dir.isValid());
}

int TestXDisplay::connect(uid_t uid, const QString &authority)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    env.insert(QStringLiteral("HOME"), m_dir.path() + QStringLiteral("/nohome"));
    if (!authority.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), authority);
    QStringList command{QStringLiteral("/usr/bin/xdpyinfo")};
    if (uid != 0)
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
                              QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups")}
                  + command;
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(command.takeFirst(), command);
    if (!probe.waitForFinished(60000))
        return -1;
    return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
}

void TestXDisplay::admitsOnlyTheCookie_data()
{
    QTest::addColumn<uid_t>("uid");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<bool>("admitted");
    const QString cookie = TestEnv::XDisplay::authorityFile();
    QTest::newRow("this process's cookie") << uid_t(0) << cookie << true;
    QTest::newRow("this user without it") << uid_t(0) << QString() << false;
    QTest::newRow("another user") << uid_t(65534) << QString() << false;
    QTest::newRow("another user naming the file") << uid_t(65534) << cookie << false;
}

void TestXDisplay::admitsOnlyTheCookie()
{
    QFETCH(uid_t, uid);
    QFETCH(QString, authority);
    QFETCH(bool, admitted);
    if (uid != 0 && geteuid() != 0)
        QSKIP("running as another user needs root");
    QCOMPARE(qgetenv("XAUTHORITY"), QFile::encodeName(TestEnv::XDisplay::authorityFile()));
    const int code = connect(uid, authority);
    QVERIFY2(code >= 0, "xdpyinfo did not end");
    QCOMPARE(code == 0, admitted);
}

ZZ_TEST_GUILESS_MAIN(TestXDisplay)
#include "TestXDisplay.moc"
