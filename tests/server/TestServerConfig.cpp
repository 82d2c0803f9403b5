/*
 * Exercises the lookup of numbered ini groups, the fallback from repo to online address, the
 * writing of a group and the resolving of a linked file. For each test function and data row init
 * makes a new temporary root, writeIni or writeFile puts the ini file below it, and then a
 * ServerConfig is asked. Some tests ask the process-wide g_serverConfig, others a local object.
 * Because the global one outlives the roots, the expected values hold only if it follows the file
 * of the current root instead of keeping an earlier answer.
 */
#include "client/server/serverconfig.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestServerConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void getValue_data();
    void getValue();
    void missingFileGivesEmpty();
    void writeConfigThenRepoFallback();
    void serverConfigAddr();
    void linkFollowedBelowRoot();

private:
    void writeIni(const QByteArray &content);
    // Owned here: made in init and deleted in cleanup, so no ini file survives into the next row.
    TestEnv::TempRoot *m_root = nullptr;
};

void TestServerConfig::init()
{
    m_root = new TestEnv::TempRoot;
    QVERIFY(m_root->isValid());
}

void TestServerConfig::cleanup()
{
    delete m_root;
    m_root = nullptr;
}

void TestServerConfig::writeIni(const QByteArray &content)
{
    QVERIFY(m_root->writeFile("/app/ServerConfig.ini", content));
}

void TestServerConfig::getValue_data()
{
    // The numbers are passed to getValue as they are: type selects the key and group selects the
    // section, so group 2 reads [ServerConfig2].
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("expected");

    QTest::newRow("projectName") << 0 << 1 << "store";
    QTest::newRow("onlineUrl") << 1 << 1 << "10.0.0.5";
    QTest::newRow("onlinePort") << 2 << 1 << "8888";
    QTest::newRow("baseUrl") << 3 << 1 << "http://store.example:8080";
    QTest::newRow("dataBaseUpdateUrl") << 4 << 1 << "http://data.example";
    QTest::newRow("imageUpdateUrl") << 5 << 1 << "http://img.example";
    QTest::newRow("uploadUrl") << 6 << 1 << "http://up.example";
    QTest::newRow("repoUrl set") << 7 << 1 << "repo.example_pool";
    QTest::newRow("second group") << 3 << 2 << "http://other.example";
    // Group 2 has "repoUrl=" with nothing after it. An empty value counts like a missing one, so
    // type 7 answers with that group's onlineUrl, 10.0.0.9.
    QTest::newRow("repoUrl empty -> onlineUrl") << 7 << 2 << "10.0.0.9";
    QTest::newRow("repoUrl missing -> onlineUrl") << 7 << 3 << "10.0.0.10";
    QTest::newRow("repoUrl and onlineUrl empty") << 7 << 4 << "";
    QTest::newRow("group 0 is absent") << 3 << 0 << "";
    // Group 2 has no dataBaseUpdateUrl. The fallback belongs to type 7, so type 4 stays empty
    // although group 2 has an onlineUrl.
    QTest::newRow("missing key") << 4 << 2 << "";
    // Types outside 0 to 7 must give an empty string, on both sides of the range.
    QTest::newRow("type 8") << 8 << 1 << "";
    QTest::newRow("type 100") << 100 << 1 << "";
    QTest::newRow("type -1") << -1 << 1 << "";
}

void TestServerConfig::getValue()
{
    QFETCH(int, type);
    QFETCH(int, group);
    QFETCH(QString, expected);
    writeIni("[ServerConfig1]\n"
             "projectName=store\nonlineUrl=10.0.0.5\nonlinePort=8888\n"
             "baseUrl=http://store.example:8080\ndataBaseUpdateUrl=http://data.example\n"
             "imageUpdateUrl=http://img.example\nuploadUrl=http://up.example\n"
             "repoUrl=repo.example_pool\n"
             "[ServerConfig2]\nonlineUrl=10.0.0.9\nbaseUrl=http://other.example\nrepoUrl=\n"
             "[ServerConfig3]\nonlineUrl=10.0.0.10\n"
             "[ServerConfig4]\nonlineUrl=\nrepoUrl=\n");
    QCOMPARE(g_serverConfig.getValue(type, group), expected);
}

void TestServerConfig::missingFileGivesEmpty()
{
    ServerConfig config;
    QCOMPARE(config.getValue(ServerConfig::BaseUrl, 1), QString());
    QCOMPARE(config.getValue(ServerConfig::RepoUrl, 1), QString());
    QCOMPARE(config.getServerConfigAddr(), QString());
    // Reading must not create the file.
    QVERIFY(!QFile::exists(m_root->path("/app/ServerConfig.ini")));
}

void TestServerConfig::writeConfigThenRepoFallback()
{
    // Group 2 exists before the write, so the last check can show that writing group 1 merges into
    // the file instead of replacing it.
    writeIni("[ServerConfig2]\nbaseUrl=http://keep.example\n");
    ServerConfig config;
    // The last argument is the group. No repo address is among the arguments, so RepoUrl is
    // expected to fall back to the second one, heart.example.
    config.writeConfig("p", "heart.example", "7000", "http://base.example", "http://db.example",
                       "http://img.example", "http://up.example", 1);
    QCOMPARE(config.getValue(ServerConfig::OnlinePort, 1), QStringLiteral("7000"));
    QCOMPARE(config.getValue(ServerConfig::BaseUrl, 1), QStringLiteral("http://base.example"));
    QCOMPARE(config.getValue(ServerConfig::UploadUrl, 1), QStringLiteral("http://up.example"));
    QCOMPARE(config.getValue(ServerConfig::RepoUrl, 1), QStringLiteral("heart.example"));
    // Other groups are left alone.
    QCOMPARE(config.getValue(ServerConfig::BaseUrl, 2), QStringLiteral("http://keep.example"));
}

void TestServerConfig::serverConfigAddr()
{
    writeIni("[ServerConfigAddr]\nserverConfigAddr=http://cfg.example/a\n");
    QCOMPARE(g_serverConfig.getServerConfigAddr(), QStringLiteral("http://cfg.example/a"));
}

// The installed application directory links the file in /etc: in a system
// root that link means the root's file, never the machine's.
void TestServerConfig::linkFollowedBelowRoot()
{
    QVERIFY(m_root->writeFile("/etc/zuzuzozo/ServerConfig.ini", "[ServerConfig1]\nbaseUrl=https://root.example\n"));
    // The link's text is the plain absolute path without the root in front. Following it in the
    // ordinary way would lead out of the temporary root, so configFilePath has to put the root
    // before the target.
    QVERIFY(QFile::link("/etc/zuzuzozo/ServerConfig.ini", m_root->path("/app/ServerConfig.ini")));
    QCOMPARE(ServerConfig::configFilePath(), m_root->path("/etc/zuzuzozo/ServerConfig.ini"));
    QCOMPARE(g_serverConfig.getValue(ServerConfig::BaseUrl, 1), QStringLiteral("https://root.example"));
}

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file.
ZZ_TEST_GUILESS_MAIN(TestServerConfig)
#include "TestServerConfig.moc"
