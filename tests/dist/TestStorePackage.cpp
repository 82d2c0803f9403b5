#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"
#include "tests/updater/debfixture.h"

using namespace UpdaterDebs;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString iniValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

QString modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0
               ? QString::number(info.st_mode & 07777, 8)
               : QString();
}

} // namespace

// The store package zeb-zuzuzozo as scripts/build-deb.sh builds it: its
// files, and install, upgrade and purge in a temporary root.
class TestUpdaterPackage : public QObject
{
    Q_OBJECT

private slots:
    void listing_data();
    void listing();
    void nothingWritableByOthers();
    void installUpgradePurge();
    void lintianFindsNoErrors();

private:
    QMap<QString, QString> m_listing; // path -> "mode owner"
};

void TestUpdaterPackage::listing_data()
{
    QByteArray out;
    QCOMPARE(TestEnv::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb(QStringLiteral("2.0.0-1"))}, &out), 0);
    m_listing.clear();
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6)
            m_listing.insert(QString::fromUtf8(f.at(5)).mid(1), QString::fromUtf8(f.at(0) + ' ' + f.at(1)));
    }

    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const QString app = appDir();
    for (const char *program : {"pril-zuzuzozo", "pril-zuzuzozo-updater", "zuzuzozo-service",
                                "apt-get-bash.py", "aptfix.sh", "aptupdate.sh", "app_data_unpack.sh",
                                "shortcut.sh", "rmshortcut.sh", "gen-service-config.sh"})
        QTest::newRow(program) << app + QLatin1Char('/') + QLatin1String(program) << "-rwxr-xr-x root/root";
    QTest::newRow("server configuration") << "/etc/zuzuzozo/ServerConfig.ini" << "-rw-r--r-- root/root";
    QTest::newRow("its link in the application directory")
        << app + QStringLiteral("/ServerConfig.ini") << "lrwxrwxrwx root/root";
    QTest::newRow("bus policy") << "/usr/share/dbus-1/system.d/org.polkit.vamzuzuzozo.conf"
                                << "-rw-r--r-- root/root";
    QTest::newRow("polkit actions") << "/usr/share/polkit-1/actions/org.polkit.vamzuzuzozo.policy"
                                    << "-rw-r--r-- root/root";
    QTest::newRow("unit") << "/lib/systemd/system/zuzuzozo-service.service" << "-rw-r--r-- root/root";
    QTest::newRow("launcher") << "/usr/share/applications/pril-zuzuzozo.desktop" << "-rw-r--r-- root/root";
    QTest::newRow("application directory") << app + QLatin1Char('/') << "drwxr-xr-x root/root";
}

void TestUpdaterPackage::listing()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QVERIFY2(m_listing.contains(path), qPrintable(path));
    QCOMPARE(m_listing.value(path), expected);
}

void TestUpdaterPackage::nothingWritableByOthers()
{
    QVERIFY(!m_listing.isEmpty());
    for (auto it = m_listing.cbegin(); it != m_listing.cend(); ++it) {
        const QString mode = it.value().left(10);
        QVERIFY2(it.value().endsWith(QLatin1String(" root/root")), qPrintable(it.key()));
        if (!mode.startsWith(QLatin1Char('l')))
            QVERIFY2(mode.at(5) != QLatin1Char('w') && mode.at(8) != QLatin1Char('w'), qPrintable(it.key()));
    }
    // The launcher starts the client from the application directory.
    QVERIFY(m_listing.contains(QStringLiteral("/usr/share/applications/pril-zuzuzozo.desktop")));
}

void TestUpdaterPackage::installUpgradePurge()
{
    const QStringList before = systemSnapshot();
    QTemporaryDir dir;
    TestApt::AptRoot root(dir.path());
    QVERIFY(root.prepare({}));
    QVERIFY(addDependencies(root, deb(QStringLiteral("1.9.0-1"))));
    QByteArray out;
    QVERIFY2(dpkg(root, {QStringLiteral("-i"), deb(QStringLiteral("1.9.0-1"))}, &out) == 0, out.constData());
    QCOMPARE(installedVersion(root), QStringLiteral("1.9.0-1"));

    // Configure wrote the secrets as a matching pair.
    const QString serviceConf = root.path(QStringLiteral("/etc/zuzuzozo/service.conf"));
    const QString clientConf = root.path(QStringLiteral("/etc/zuzuzozo/client.conf"));
    QCOMPARE(modeOf(serviceConf), QStringLiteral("600"));
    QCOMPARE(modeOf(clientConf), QStringLiteral("644"));
    QVERIFY(!iniValue(serviceConf, QStringLiteral("appIdList")).isEmpty());
    QCOMPARE(iniValue(clientConf, QStringLiteral("service/appId")), iniValue(serviceConf, QStringLiteral("appIdList")));
    QCOMPARE(iniValue(clientConf, QStringLiteral("service/appSecret")), iniValue(serviceConf, QStringLiteral("appSecretList")));
    QVERIFY(QFileInfo(root.path(QStringLiteral("/etc/systemd/system/multi-user.target.wants/zuzuzozo-service.service"))).isSymLink());

    // What the machine made since: databases, data, an edited configuration.
    const QString app = root.path(appDir());
    const QByteArray secrets = readFile(serviceConf) + readFile(clientConf);
    const QString serverConfig = root.path(QStringLiteral("/etc/zuzuzozo/ServerConfig.ini"));
    QVERIFY(TestEnv::run(QStringLiteral("sed"), {"-i", "s|^baseUrl=.*|baseUrl=http://store.example.invalid|", serverConfig}) == 0);
    const QByteArray editedConfig = readFile(serverConfig);
    for (const QString &name : {QStringLiteral("/dudodavudevozu.db"), QStringLiteral("/drivecenter2.db"),
                                QStringLiteral("/ver.txt"), QStringLiteral("/data/searchlog.db")}) {
        QDir().mkpath(QFileInfo(app + name).path());
        QFile file(app + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    }

    QVERIFY2(dpkg(root, {QStringLiteral("-i"), deb(QStringLiteral("2.0.0-1"))}, &out) == 0, out.constData());
    QCOMPARE(installedVersion(root), QStringLiteral("2.0.0-1"));
    QCOMPARE(readFile(serviceConf) + readFile(clientConf), secrets);
    QCOMPARE(readFile(serverConfig), editedConfig);
    QCOMPARE(readFile(app + QStringLiteral("/dudodavudevozu.db")), QByteArray("kept"));
    QCOMPARE(readFile(app + QStringLiteral("/data/searchlog.db")), QByteArray("kept"));

    QVERIFY2(dpkg(root, {QStringLiteral("--purge"), QStringLiteral("zeb-zuzuzozo")}, &out) == 0, out.constData());
    for (const QString &gone : {QStringLiteral("/etc/zuzuzozo"), appDir(),
                                QStringLiteral("/etc/systemd/system/multi-user.target.wants/zuzuzozo-service.service")})
        QVERIFY2(!QFileInfo::exists(root.path(gone)) && !QFileInfo(root.path(gone)).isSymLink(), qPrintable(gone));
    QCOMPARE(systemSnapshot(), before);
}

void TestUpdaterPackage::lintianFindsNoErrors()
{
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        QSKIP("lintian is not installed");
    QByteArray out;
    TestEnv::run(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), deb(QStringLiteral("2.0.0-1"))}, &out, 300000);
    for (const QByteArray &line : out.split('\n'))
        QVERIFY2(!line.startsWith("E:"), line.constData());
}

QTEST_GUILESS_MAIN(TestUpdaterPackage)
#include "TestUpdaterPackage.moc"
