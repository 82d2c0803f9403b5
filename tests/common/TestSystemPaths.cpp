/*
 * Checks how file locations and a port number follow from environment variables and the user
 * database. Each test puts the variables it depends on into a known state, calls SystemPaths and
 * compares the result with a literal or with the path below a temporary root. The environment is
 * shared by the whole process, so what one test leaves set is seen by the next.
 */
#include "client/common/systempaths.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestSystemPaths : public QObject
{
    Q_OBJECT
private slots:
    void realPathsByDefault();
    void rootRedirectsEveryAbsolutePath();
    void portOverride_data();
    void portOverride();
    void downloadDirFromUserDatabaseThroughRoot();
    void applicationsDirsInTheMenusOrder_data();
    void applicationsDirsInTheMenusOrder();
};

void TestSystemPaths::realPathsByDefault()
{
    // Clears overrides inherited from the caller, which would otherwise replace the real paths
    // expected here.
    qunsetenv("ZUZUZOZO_ROOT");
    qunsetenv("ZUZUZOZO_APP_DIR");
    QCOMPARE(SystemPaths::lockFile(), QStringLiteral("/var/lock/zuzuzozo.lock"));
    QCOMPARE(SystemPaths::dpkgStatus(), QStringLiteral("/var/lib/dpkg/status"));
    QCOMPARE(SystemPaths::appDir(), QCoreApplication::applicationDirPath());
}

void TestSystemPaths::rootRedirectsEveryAbsolutePath()
{
    {
        // Lives in its own block so that its destructor has run before the checks below, which
        // expect the override gone and real paths back.
        TestEnv::TempRoot root;
        QVERIFY(root.isValid());
        QCOMPARE(SystemPaths::lockFile(), root.path("/var/lock/zuzuzozo.lock"));
        QCOMPARE(SystemPaths::aptPreferencesDir(), root.path("/etc/apt/preferences.d"));
        QCOMPARE(SystemPaths::appDir(), root.appDir());
        // Only absolute paths are moved below the root; a relative one comes back unchanged.
        QCOMPARE(SystemPaths::resolve("relative/x"), QStringLiteral("relative/x"));
        // ".." in the override cannot climb out of a cleaned path.
        QCOMPARE(SystemPaths::resolve("/etc/../etc/os-release"), root.path("/etc/os-release"));
    }
    QVERIFY(!qEnvironmentVariableIsSet("ZUZUZOZO_ROOT"));
    QCOMPARE(SystemPaths::osRelease(), QStringLiteral("/etc/os-release"));
}

void TestSystemPaths::portOverride_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("unset") << QByteArray() << 9090;
    QTest::newRow("set") << QByteArray("19090") << 19090;
    QTest::newRow("garbage") << QByteArray("x12") << 9090;
    // 70000 is above 65535, the highest port, so the default passed by the caller is used, as for
    // text that is not a number.
    QTest::newRow("out of range") << QByteArray("70000") << 9090;
}

void TestSystemPaths::portOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // An empty value stands for a variable that is not set at all, so the row does not depend on
    // what ran before it.
    if (value.isEmpty())
        qunsetenv("ZUZUZOZO_PACKAGE_PORT");
    else
        qputenv("ZUZUZOZO_PACKAGE_PORT", value);
    QCOMPARE(SystemPaths::port("package", 9090), expected);
    qunsetenv("ZUZUZOZO_PACKAGE_PORT");
}

// HOME plays no part: the service, which runs with its own HOME, must find
// the same directory for the caller as the client finds for itself.
void TestSystemPaths::downloadDirFromUserDatabaseThroughRoot()
{
    const QByteArray oldHome = qgetenv("HOME");
    // A lookup that used HOME would give a path below /elsewhere and fail the comparisons.
    qputenv("HOME", "/elsewhere");
    QCOMPARE(SystemPaths::downloadDir(0), QStringLiteral("/root/.zebpkg"));
    QCOMPARE(SystemPaths::downloadDir(65534), QStringLiteral("/nonexistent/.zebpkg"));
    // A user id without an entry in the database yields an empty string, not a guessed directory.
    // The number needs the unsigned suffix because it exceeds a signed 32-bit int.
    QCOMPARE(SystemPaths::downloadDir(4000000000u), QString());
    {
        TestEnv::TempRoot root;
        QVERIFY(root.isValid());
        QCOMPARE(SystemPaths::downloadDir(0), root.path("/root/.zebpkg"));
    }
    qputenv("HOME", oldHome);
}

void TestSystemPaths::applicationsDirsInTheMenusOrder_data()
{
    QTest::addColumn<QByteArray>("dataHome"); // null: unset
    QTest::addColumn<QByteArray>("dataDirs"); // null: unset
    QTest::addColumn<QStringList>("dirs");
    const QString user = "/home/zz/.local/share/applications";
    const QString local = "/usr/local/share/applications";
    const QString packages = "/usr/share/applications";
    QTest::newRow("defaults") << QByteArray() << QByteArray() << QStringList{user, local, packages};
    // The trailing slash does not double up in the result, and the empty entry after the last
    // colon adds no directory.
    QTest::newRow("both set") << QByteArray("/data/home") << QByteArray("/usr/share:/opt/x/")
                              << QStringList{"/data/home/applications", packages, "/opt/x/applications"};
    // "data/home" and "opt/x" are skipped for being relative, with no fallback to the directory
    // below HOME. "/opt/y" stays, and /usr/share/applications is appended although no variable
    // names it.
    QTest::newRow("relative ones are passed over, the packages' comes last")
        << QByteArray("data/home") << QByteArray("opt/x:/opt/y") << QStringList{"/opt/y/applications", packages};
    // /usr/share comes first as the data home, so its second mention in the list is dropped and
    // /usr/local/share follows it.
    QTest::newRow("named twice, taken once") << QByteArray("/usr/share") << QByteArray("/usr/local/share:/usr/share")
                                             << QStringList{packages, local};
}

// Paths inside the root: resolve() maps them below ZUZUZOZO_ROOT.
void TestSystemPaths::applicationsDirsInTheMenusOrder()
{
    QFETCH(QByteArray, dataHome);
    QFETCH(QByteArray, dataDirs);
    QFETCH(QStringList, dirs);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/zz");
    // Tests for null, not empty, since a null value in the table means the variable is to be
    // absent.
    dataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataHome);
    dataDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dataDirs);
    // The result is kept and compared last: a failing QCOMPARE returns at once and would skip
    // restoring the environment.
    const QStringList got = SystemPaths::applicationsDirs();
    qputenv("HOME", oldHome);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    QCOMPARE(got, dirs);
}

ZZ_TEST_GUILESS_MAIN(TestSystemPaths)
#include "TestSystemPaths.moc"
