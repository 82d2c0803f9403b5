/*
 * Checks the built store package from three sides: the archive's listing and control data, its
 * life in a temporary root, and lintian's output. The archive tests only read the .deb, and the
 * table that listing_data fills serves the two tests after it. The life-cycle tests go through one
 * helper that installs with dpkg, starts the installed service on a private bus and asks it for a
 * token. Their verdicts come from files, the service log, the process's mapped libraries and the
 * requests a sample server recorded. Snapshots taken before the install and after the purge must
 * be equal.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

#include "tests/support/aptroot.h"
#include "tests/support/childprocess.h"
#include "tests/support/privatebus.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"
#include "tests/updater/debfixture.h"

using namespace UpdaterDebs;

namespace {

// A request counts as a version check when its path starts with this, so a query string behind it
// does no harm.
const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
// Written by the test in the administrator's place, not by the package, so the purge must leave it
// behind.
const QString kSourceList = QStringLiteral("/etc/apt/sources.list.d/pril-zuzuzozo.list");
// Absolute as in the package; tests put the temporary root or the extraction directory in front of
// it.
const QString kServerConfig = QStringLiteral("/etc/zuzuzozo/ServerConfig.ini");
// Expected once the service has run and still there after a removal, but gone after the purge.
const QString kPinning = QStringLiteral("/etc/apt/preferences.d/100zuzuzozo");

// A missing file reads like an empty one, which lets QTRY_COMPARE poll for a file the service has
// yet to create.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent directories and replaces earlier content; a short write counts as
// failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString iniValue(const QString &path, const QString &key)
{
    // Keys are "section/name"; one without a section, such as "appIdList", is looked up in the
    // General section. A missing file or key gives an empty string.
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

QString modeOf(const QString &path)
{
    struct stat info;
    // The mask drops the file type and keeps the permission and setuid, setgid and sticky bits:
    // 0100600 becomes "600". stat() follows links, so a link reports its target's mode. The empty
    // string of a failed call equals no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0
               ? QString::number(info.st_mode & 07777, 8)
               : QString();
}

// Every path below a root with its kind, leaving out dpkg's and apt's own
// records, which they keep after a purge as they do for any package.
QStringList rootContents(const QString &root)
{
    // Anchored at the start only, so each entry also covers everything below that directory.
    static const QRegularExpression packageSystem(
        QStringLiteral("^/(var/lib/dpkg|var/lib/apt|var/cache/apt|var/log|apt-test\\.conf)"));
    QStringList paths;
    // Hidden and System bring in dot files and dangling links, which a purge could otherwise leave
    // unnoticed. Links to directories are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cutting off the root keeps the leading slash the expression above needs, so `root` must
        // not end in a slash itself.
        const QString path = it.next().mid(root.size());
        if (!packageSystem.match(path).hasMatch())
            paths << path + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // Directory iteration has no fixed order; without sorting, two equal trees could compare as
    // different.
    paths.sort();
    return paths;
}

// The packages whose files the running process `pid` has mapped (the
// libraries and plugins it loaded), as the machine's dpkg database names
// them.
QStringList packagesOfMappedFiles(qint64 pid, QStringList *files)
{
    // A library is mapped in several segments with one line each, so a set keeps its path once.
    QSet<QString> paths;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        // Capture 1 is the bare path: "/usr/lib/libz.so.1 (deleted)", a file replaced while
        // mapped, gives "/usr/lib/libz.so.1".
        static const QRegularExpression library(QStringLiteral("^(/\\S+\\.so(\\.[^ ]*)?)( \\(deleted\\))?$"));
        // The path is the last column and the first to hold a slash. Anonymous mappings have none:
        // indexOf gives -1, qMax turns that into a valid offset, and the slash > 0 test below
        // drops the line.
        const int slash = line.indexOf('/');
        const QRegularExpressionMatch m = library.match(QString::fromUtf8(line.mid(qMax(slash, 0))));
        if (slash > 0 && m.hasMatch())
            paths.insert(m.captured(1));
    }
    *files = paths.values();
    QStringList packages;
    for (const QString &path : qAsConst(*files)) {
        QByteArray out;
        // Debian 12 lists the base libraries under /lib, the loader may
        // name them under /usr/lib.
        if (TestEnv::run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path}, &out) != 0) {
            // "/usr/lib/x86_64-linux-gnu/libc.so.6" is asked for again as
            // "/lib/x86_64-linux-gnu/libc.so.6". A path outside /usr/lib stays as it is and simply
            // fails a second time.
            QString alt = path;
            alt.replace(QRegularExpression(QStringLiteral("^/usr/lib/")), QStringLiteral("/lib/"));
            TestEnv::run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), alt}, &out);
        }
        // The answer "libc6:amd64: /lib/..." is cut at its first colon and leaves "libc6", the
        // form dependsClosure uses.
        const QString owner = QString::fromUtf8(out).section(QLatin1Char(':'), 0, 0).trimmed();
        // A file no package owns becomes an entry that can't be in any closure, so the caller's
        // check fails and shows the path.
        packages << (owner.isEmpty() ? QStringLiteral("<none> ") + path : owner);
    }
    packages.removeDuplicates();
    return packages;
}

// The installed packages a list of Depends clauses brings in, Depends and
// Pre-Depends followed through the machine's dpkg database (Recommends
// never), each alternative that is installed counted, virtual names through
// Provides.
QSet<QString> dependsClosure(const QString &depends)
{
    QByteArray out;
    // Pre-Depends and Depends are joined into one tab-separated field because both are followed
    // alike. If either is empty, the stray comma yields only empty names, which no package
    // provides.
    TestEnv::run(QStringLiteral("dpkg-query"),
                 {QStringLiteral("-W"), QStringLiteral("-f=${Package}\t${Status}\t${Pre-Depends}, ${Depends}\t${Provides}\n")},
                 &out);
    QHash<QString, QString> dependsOf;
    QHash<QString, QStringList> providers;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // The space in " installed" matters: "install ok installed" passes, while "not-installed"
        // and "config-files" states do not. The empty last line has too few fields.
        if (f.size() < 4 || !f.at(1).endsWith(QLatin1String(" installed")))
            continue;
        dependsOf.insert(f.at(0), f.at(2));
        // Each package is entered as a provider of itself, so real and virtual names are resolved
        // by one lookup.
        providers[f.at(0)] << f.at(0);
        for (const QString &p : f.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
            providers[p.trimmed().section(QLatin1Char(' '), 0, 0)] << f.at(0);
    }
    QSet<QString> closure;
    // Work list of clauses still to be followed. The package that owns the first clause is not
    // part of the result unless something depends on it.
    QStringList pending = {depends};
    while (!pending.isEmpty()) {
        // takeLast() removes the clause before the loop starts, and the loop runs over the split
        // copy, so appending to `pending` inside it is fine.
        for (const QString &alternative : pending.takeLast().split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts)) {
            // Strips the version and the architecture: "libc6 (>= 2.14)" gives "libc6" and
            // "python3:any" gives "python3".
            const QString name = alternative.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
            for (const QString &package : providers.value(name)) {
                // Queueing a package only on its first appearance is what ends the walk when
                // dependencies form a cycle.
                if (!closure.contains(package)) {
                    closure.insert(package);
                    pending << dependsOf.value(package);
                }
            }
        }
    }
    return closure;
}

// A temporary root with the store package installed by dpkg, and the
// installed service started in it on a private system bus.
class InstalledStore
{
public:
    // m_apt is built from the path of m_dir, so m_dir has to stay declared before it.
    InstalledStore() : m_apt(m_dir.path()) {}
    // The service must end before the members go, or its bus and its root would disappear under
    // the running process.
    ~InstalledStore() { stopService(); }

    bool install(const QString &version)
    {
        // Runs until it has succeeded once; after a failure the flag stays false and the next call
        // tries again. Dependencies are taken from the first version installed, and a later call
        // with a higher version is an upgrade.
        if (!m_prepared && !(m_prepared = m_apt.prepare({}) && addDependencies(m_apt, deb(version))))
            return false;
        return dpkg({QStringLiteral("-i"), deb(version)}) && installedVersion(m_apt) == version;
    }
    bool dpkg(const QStringList &args)
    {
        QByteArray out;
        // The qualification is needed because this method hides the namespace function of the same
        // name.
        const bool ok = UpdaterDebs::dpkg(m_apt, args, &out) == 0;
        if (!ok)
            qWarning().noquote() << out;
        return ok;
    }
    bool startService()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test process may have inherited this variable; the service must not see it and
        // should work from the root given below.
        env.remove(QStringLiteral("ZUZUZOZO_APP_DIR"));
        env.insert(QStringLiteral("ZUZUZOZO_ROOT"), root());
        env.insert(QStringLiteral("APT_CONFIG"), m_apt.configFile());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address());
        // Short enough for several cycles to fit into the five seconds QTRY macros wait by
        // default.
        env.insert(QStringLiteral("ZUZUZOZO_TEST_SYNC_INTERVAL_MS"), QStringLiteral("300"));
        m_service.reset(new ChildProcess);
        m_service->setProcessEnvironment(env);
        // Both streams go to one file, and a second start after an upgrade adds to it; without
        // Append they would overwrite each other.
        m_service->setStandardOutputFile(m_logDir.path() + QStringLiteral("/service.log"), QIODevice::Append);
        m_service->setStandardErrorFile(m_logDir.path() + QStringLiteral("/service.log"), QIODevice::Append);
        m_service->start(path(appDir() + QStringLiteral("/zuzuzozo-service")), {QStringLiteral("-v")});
        // Returns only once the bus name is taken, so a caller may send a method call right away.
        return m_service->waitForStarted(60000) && m_bus.waitForName(QStringLiteral("org.polkit.vamzuzuzozo"));
    }
    void stopService()
    {
        // Makes the call harmless when nothing was started, and again in the destructor after an
        // explicit stop.
        if (!m_service)
            return;
        m_service->terminate();
        // SIGTERM gets a minute to work before the process is killed. The second wait collects a
        // killed process and returns at once for one that has already ended.
        if (!m_service->waitForFinished(60000))
            m_service->kill();
        m_service->waitForFinished(60000);
        m_service.reset();
    }
    // getToken with the client's pair that configure wrote.
    QString token()
    {
        const QString client = path(QStringLiteral("/etc/zuzuzozo/client.conf"));
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.polkit.vamzuzuzozo"), QStringLiteral("/"),
            QStringLiteral("org.polkit.vamzuzuzozo.interface"), QStringLiteral("getToken"));
        // Read from the installed file on each call, so a token also proves that the two
        // configuration files still match.
        msg.setArguments({iniValue(client, QStringLiteral("service/appId")),
                          iniValue(client, QStringLiteral("service/appSecret"))});
        return QDBusConnection(m_bus.connectionName()).call(msg, QDBus::Block, 60000).arguments().value(0).toString();
    }

    QString root() const { return m_dir.path(); }
    QString path(const QString &absolutePath) const { return m_dir.path() + absolutePath; }
    QString app(const QString &name) const { return path(appDir() + QLatin1Char('/') + name); }
    TestApt::AptRoot &apt() { return m_apt; }
    // Valid only between startService() and stopService(); otherwise 0.
    qint64 servicePid() const { return m_service ? m_service->processId() : 0; }
    QString log() const { return QString::fromUtf8(readFile(m_logDir.path() + QStringLiteral("/service.log"))); }

private:
    // Members are destroyed in reverse order, so the process object goes before the bus, and the
    // directories go last.
    QTemporaryDir m_dir, m_logDir;
    TestApt::AptRoot m_apt;
    TestEnv::PrivateBus m_bus;
    std::unique_ptr<QProcess> m_service;
    bool m_prepared = false;
};

} // namespace

// The store package zeb-zuzuzozo as scripts/build-deb.sh builds it: its
// files and fields, its life in a temporary root with the installed service
// at work, and lintian's verdict.
class TestStorePackage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order. listing_data fills m_listing for listing and
    // nothingWritableByOthers, so it has to come before both.
    void listing_data();
    void listing();
    void nothingWritableByOthers();
    void controlFields();
    void installSyncUpgradeRemovePurge();
    void unconfiguredStoreLoadsOnlyWhatItDepends();
    void lintianFindsNoErrorOrWarning_data();
    void lintianFindsNoErrorOrWarning();

private:
    int archiveRequests(const SampleServer &server, const QString &prefix) const;
    int versionRequests(const SampleServer &server) const;

    QMap<QString, QString> m_listing; // path -> "mode owner"
};

int TestStorePackage::archiveRequests(const SampleServer &server, const QString &prefix) const
{
    int count = 0;
    // Each comparison adds 0 or 1. The prefix "/data/" counts database and image archives
    // together, "/data/db/" only the former.
    for (const QJsonValue &entry : server.requestLog())
        count += entry.toObject().value(QStringLiteral("path")).toString().startsWith(prefix);
    return count;
}

int TestStorePackage::versionRequests(const SampleServer &server) const
{
    return archiveRequests(server, kVersionPath);
}

void TestStorePackage::listing_data()
{
    QByteArray out;
    QCOMPARE(TestEnv::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb(QStringLiteral("2.0.0-1"))}, &out), 0);
    m_listing.clear();
    for (const QByteArray &line : out.split('\n')) {
        // A line reads "-rwxr-xr-x root/root SIZE DAY TIME ./path". Field 5 loses its dot and
        // becomes an absolute path; directories keep a final slash, and the "-> target" of a link
        // falls into later fields.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6)
            m_listing.insert(QString::fromUtf8(f.at(5)).mid(1), QString::fromUtf8(f.at(0) + ' ' + f.at(1)));
    }

    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const QString app = appDir();
    for (const char *program : {"pril-zuzuzozo", "pril-zuzuzozo-updater", "zuzuzozo-service",
                                "apt-get-bash.py", "aptfix.sh", "aptupdate.sh", "app_data_unpack.sh",
                                "app_data_unpack.py", "shortcut.sh", "rmshortcut.sh", "gen-service-config.sh"})
        QTest::newRow(program) << app + QLatin1Char('/') + QLatin1String(program) << "-rwxr-xr-x root/root";
    QTest::newRow("server configuration") << kServerConfig << "-rw-r--r-- root/root";
    QTest::newRow("its link in the application directory")
        << app + QStringLiteral("/ServerConfig.ini") << "lrwxrwxrwx root/root";
    QTest::newRow("bus policy") << "/usr/share/dbus-1/system.d/org.polkit.vamzuzuzozo.conf"
                                << "-rw-r--r-- root/root";
    QTest::newRow("polkit actions") << "/usr/share/polkit-1/actions/org.polkit.vamzuzuzozo.policy"
                                    << "-rw-r--r-- root/root";
    QTest::newRow("unit") << "/lib/systemd/system/zuzuzozo-service.service" << "-rw-r--r-- root/root";
    QTest::newRow("launcher") << "/usr/share/applications/pril-zuzuzozo.desktop" << "-rw-r--r-- root/root";
    QTest::newRow("application directory") << app + QLatin1Char('/') << "drwxr-xr-x root/root";
    QTest::newRow("data directory of the service") << app + QStringLiteral("/data/") << "drwxr-xr-x root/root";
}

void TestStorePackage::listing()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Checked first so that a path missing from the package is reported by name, not as a mismatch
    // with an empty string.
    QVERIFY2(m_listing.contains(path), qPrintable(path));
    QCOMPARE(m_listing.value(path), expected);
}

void TestStorePackage::nothingWritableByOthers()
{
    // An empty listing would let the loop below pass without checking anything.
    QVERIFY(!m_listing.isEmpty());
    for (auto it = m_listing.cbegin(); it != m_listing.cend(); ++it) {
        const QString mode = it.value().left(10);
        QVERIFY2(it.value().endsWith(QLatin1String(" root/root")), qPrintable(it.key()));
        // In "-rw-rw-r--" index 5 is the group's write bit and index 8 that of others, so this
        // example fails at 5. Links are left out because they are always listed as rwxrwxrwx.
        if (!mode.startsWith(QLatin1Char('l')))
            QVERIFY2(mode.at(5) != QLatin1Char('w') && mode.at(8) != QLatin1Char('w'), qPrintable(it.key()));
    }
}

// What the programs load at run time is depended on; the server addresses
// are a conffile, shipped empty, so no local user can answer in the
// server's place.
void TestStorePackage::controlFields()
{
    const QString package = deb(QStringLiteral("2.0.0-1"));
    const QStringList depends = controlField(package, QStringLiteral("Depends")).split(QStringLiteral(", "));
    // The expression accepts "python3" and "python3 (>= 3.9)" but not "python3-apt", and a size of
    // 1 also rules out a name listed twice.
    for (const char *name : {"libqt5sql5-sqlite", "libxcursor1", "libqt5gui5", "python3", "pkexec", "dbus"})
        QVERIFY2(depends.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(QLatin1String(name)))).size() == 1, name);
    QVERIFY(depends.contains(QStringLiteral("fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")));

    QTemporaryDir dir;
    QCOMPARE(TestEnv::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), package, dir.path()}), 0);
    // Full equality: a second conffile or a missing final newline fails as well.
    QCOMPARE(readFile(dir.path() + QStringLiteral("/conffiles")), (kServerConfig + QLatin1Char('\n')).toUtf8());

    QCOMPARE(TestEnv::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package, dir.path() + QStringLiteral("/x")}), 0);
    const QString config = dir.path() + QStringLiteral("/x") + kServerConfig;
    // An absent key and an empty value both read as empty and pass; a preset address fails.
    for (const char *key : {"onlineUrl", "onlinePort", "baseUrl", "dataBaseUpdateUrl", "imageUpdateUrl", "uploadUrl"})
        QVERIFY2(iniValue(config, QStringLiteral("ServerConfig1/") + QLatin1String(key)).isEmpty(), key);
    // Sources are the administrator's choice: none is installed.
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/x/etc/apt")));
}

// Install, the administrator points the store at a server, the installed
// service answers and syncs once per server version, upgrade keeps all of
// it, removal keeps the configuration, purge leaves the root as it was.
void TestStorePackage::installSyncUpgradeRemovePurge()
{
    // Compared again at the very end, to show that dpkg, apt and the service stayed inside the
    // temporary root.
    const QStringList machineBefore = systemSnapshot();
    SampleServer server;
    QVERIFY(server.start());
    InstalledStore store;
    QVERIFY(store.apt().prepare({}));
    QVERIFY(writeFile(store.path(QStringLiteral("/etc/apt/preferences.d/99priority")),
                      "Package: *\nPin: release o=Debian\nPin-Priority: 500\n"));
    // Taken after the apt skeleton and the preferences file exist, so both belong to the state a
    // purge has to return to.
    const QStringList rootBefore = rootContents(store.root());

    QVERIFY(store.install(QStringLiteral("1.9.0-1")));
    const QString serviceConf = store.path(QStringLiteral("/etc/zuzuzozo/service.conf"));
    const QString clientConf = store.path(QStringLiteral("/etc/zuzuzozo/client.conf"));
    // The service's file is for its owner alone, while the client's must be readable by the
    // desktop user who runs the client.
    QCOMPARE(modeOf(serviceConf), QStringLiteral("600"));
    QCOMPARE(modeOf(clientConf), QStringLiteral("644"));
    QCOMPARE(iniValue(clientConf, QStringLiteral("service/appId")), iniValue(serviceConf, QStringLiteral("appIdList")));
    QVERIFY(QFileInfo(store.path(QStringLiteral("/etc/systemd/system/multi-user.target.wants/zuzuzozo-service.service"))).isSymLink());
    QCOMPARE(modeOf(store.app(QStringLiteral("data"))), QStringLiteral("755"));

    // As the administrator would: the server's addresses and its source.
    QTemporaryDir configDir;
    QVERIFY(server.writeServerConfig(configDir.path()));
    // From here on the conffile differs from the shipped one, which is the case where an upgrade
    // must keep the local text.
    QVERIFY(writeFile(store.path(kServerConfig), readFile(configDir.path() + QStringLiteral("/ServerConfig.ini"))));
    QVERIFY(writeFile(store.path(kSourceList), server.aptRepoUrl().toUtf8() + '\n'));
    // Joining both files lets one comparison cover them after the upgrade and again after the
    // removal.
    const QByteArray editedConfig = readFile(store.path(kServerConfig)) + readFile(store.path(kSourceList));

    QVERIFY(store.startService());
    // Two dots mean a token of three parts; an empty answer has none.
    QCOMPARE(store.token().count(QLatin1Char('.')), 2);
    // The service syncs on its own schedule, so the files are polled instead of read once.
    QTRY_COMPARE(readFile(store.app(QStringLiteral("ver.txt"))), QByteArray("3"));
    QTRY_COMPARE(readFile(store.app(QStringLiteral("imgver.txt"))), QByteArray("3"));
    QVERIFY(QFileInfo(store.app(QStringLiteral("data/images"))).isDir());
    QVERIFY(QFile::exists(store.path(kPinning)));
    // Cycles go on (two more version requests hold at least one whole
    // cycle), and nothing is fetched again for the same version.
    const int asked = versionRequests(server);
    QTRY_VERIFY(versionRequests(server) >= asked + 2);
    QCOMPARE(archiveRequests(server, QStringLiteral("/data/db/")), 1);
    QCOMPARE(archiveRequests(server, QStringLiteral("/data/images/")), 1);
    store.stopService();

    // These two files are not conffiles, so dpkg doesn't preserve them by itself; the upgrade and
    // the removal must both leave them byte for byte.
    const QByteArray secrets = readFile(serviceConf) + readFile(clientConf);
    QVERIFY(store.install(QStringLiteral("2.0.0-1")));
    QCOMPARE(readFile(serviceConf) + readFile(clientConf), secrets);
    QCOMPARE(readFile(store.path(kServerConfig)) + readFile(store.path(kSourceList)), editedConfig);
    QVERIFY(store.startService());
    // Drops the first version's requests, so the counts below speak for the upgraded service.
    server.clearLog();
    QTRY_VERIFY(versionRequests(server) >= 2);
    QCOMPARE(archiveRequests(server, QStringLiteral("/data/")), 0);
    store.stopService();

    QVERIFY(store.dpkg({QStringLiteral("--remove"), QStringLiteral("zeb-zuzuzozo")}));
    QVERIFY(!QFile::exists(store.app(QStringLiteral("zuzuzozo-service"))));
    QCOMPARE(readFile(serviceConf) + readFile(clientConf), secrets);
    QCOMPARE(readFile(store.path(kServerConfig)) + readFile(store.path(kSourceList)), editedConfig);
    QVERIFY(QFile::exists(store.path(kPinning)));

    // The administrator's source stays theirs; nothing else is left.
    QVERIFY(store.dpkg({QStringLiteral("--purge"), QStringLiteral("zeb-zuzuzozo")}));
    // Does two things: fails if the purge took the administrator's file, and removes it so that
    // the trees can be equal.
    QVERIFY(QFile::remove(store.path(kSourceList)));
    QCOMPARE(rootContents(store.root()), rootBefore);
    QCOMPARE(systemSnapshot(), machineBefore);
}

// Installed as shipped: no server is set, so the service starts, answers and
// asks no one. Every library and plugin it loaded (the SQL driver among
// them) belongs to a package that Depends brings, never only Recommends.
void TestStorePackage::unconfiguredStoreLoadsOnlyWhatItDepends()
{
    InstalledStore store;
    QVERIFY(store.install(QStringLiteral("2.0.0-1")));
    QVERIFY(store.startService());
    QCOMPARE(store.token().count(QLatin1Char('.')), 2);
    QTRY_VERIFY(store.log().contains(QLatin1String("no store server set")));
    QVERIFY(QFile::exists(store.app(QStringLiteral("data/searchlog.db"))));

    QStringList files;
    // Must be read while the service runs, as /proc has no maps for an ended process; that is why
    // it is stopped last.
    const QStringList loaded = packagesOfMappedFiles(store.servicePid(), &files);
    // Makes sure the SQL driver was really loaded; otherwise the loop below could pass without
    // covering it.
    QVERIFY2(files.filter(QStringLiteral("/sqldrivers/libqsqlite.so")).size() == 1, qPrintable(files.join(' ')));
    const QSet<QString> closure = dependsClosure(controlField(deb(QStringLiteral("2.0.0-1")), QStringLiteral("Depends")));
    for (const QString &package : loaded)
        QVERIFY2(closure.contains(package), qPrintable(package));
    store.stopService();
}

void TestStorePackage::lintianFindsNoErrorOrWarning_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("1.9.0-1") << QStringLiteral("1.9.0-1");
    QTest::newRow("2.0.0-1") << QStringLiteral("2.0.0-1");
}

void TestStorePackage::lintianFindsNoErrorOrWarning()
{
    QFETCH(QString, version);
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        QSKIP("lintian is not installed");
    // Lintian leaves databases of its own in its temporary directory.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QByteArray out;
    TestEnv::run(QStringLiteral("env"),
                 {QStringLiteral("TMPDIR=") + scratch.path(), QStringLiteral("lintian"), QStringLiteral("--no-cfg"),
                  QStringLiteral("--pedantic"), deb(version)},
                 &out, 600000);
    qInfo().noquote() << out;
    // The verdict comes from the printed tags, not the exit code: "E:" and "W:" fail, while the
    // milder tags --pedantic adds are only shown in the log.
    for (const QByteArray &line : out.split('\n'))
        QVERIFY2(!line.startsWith("E:") && !line.startsWith("W:"), line.constData());
}

ZZ_TEST_GUILESS_MAIN(TestStorePackage)
#include "TestStorePackage.moc"
