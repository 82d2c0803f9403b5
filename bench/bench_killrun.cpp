// Kills the real service with SIGKILL at random moments of its data work and
// prints what the kills left behind. Four phases take turns: the first sync
// of an empty data directory, the unpack of the database archive, the unpack
// of the picture archive, and the local installation sync. The sample store
// server serves a new data version (its own database and picture archives,
// every file stamped with the version) before every kill of the first three
// phases; the dpkg status holds about 1,700 packages and changes before every
// kill of the local sync. Half the kills hit the service alone (an unpack it
// started runs on), half its whole process group.
//
// Every version names some of its pictures anew. Right after each kill: no
// version file, pinning file or catalogue file may be partial or mixed within
// itself, and every picture name of the version before or of the new one
// must be there, whole, and no other (catalogue files and same-named
// pictures of two versions are counted: the next start has to repair them).
// Then the service starts again and one clean sync must finish: every
// database file passes PRAGMA integrity_check, the installed tables match the
// dpkg status and the catalogue, ver.txt, imgver.txt, the catalogue files and
// every picture name the same (new) version, the picture directory holds no
// other file, and no staging directory is left.
//
//   bench_killrun [--kills N] [--minutes M] [--seed S] [--keep]
// (--minutes: no new kill after M minutes; the figures cover the kills done)
#include "client/database/localsoftwaremanager.h"
#include "client/database/softwaremodel.h"
#include "tests/support/privatebus.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <signal.h>
#include <unistd.h>

namespace {

const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
const QByteArray kPinning = "Package: *\nPin: release o=varerevuva\nPin-Priority: 500\n";
const QStringList kCatalogueFiles = {QStringLiteral("dudodavudevozu2.db"), QStringLiteral("dudodavudevozu3.db"),
                                     QStringLiteral("drivecenter2.db")};
const QString kLocalPass = QStringLiteral("~~~~doSyncLocalSoftwares");
const QString kLocalPassEnd = QStringLiteral("~~~~~~local install drivers sync finished");
const int kInstalledPackages = 1700;
const int kAllPackages = 1800; // the last hundred are in the catalogue only, at first
const int kPictures = 300;
const int kHangMs = 180000; // a bound that only catches a hang

enum Phase { FirstSync, DatabaseUnpack, PictureUnpack, LocalSync, PhaseCount };
const char *const kPhaseNames[] = {"first sync", "database unpack", "picture unpack", "local sync"};

// ---- the data a version consists of -------------------------------------

QString packageName(int i) { return QStringLiteral("kr-pkg%1").arg(i, 4, 10, QLatin1Char('0')); }
QString baseVersion(int i) { return QStringLiteral("1.%1-1").arg(i % 7); }
bool isApp(int i) { return i % 2 == 0; }
bool isDriver(int i) { return i % 2 == 1 && i % 9 == 1; }
int appShelfStatus(int i) { return i % 10 == 4 ? 2 : 1; }
QString appVersion(int i, int data) { return baseVersion(i) + ((i + data) % 3 == 0 ? "+1" : ""); }
QString driverVersion(int i, int data) { return baseVersion(i) + ((i + data) % 4 == 0 ? "+1" : ""); }
QString stamp(int data) { return QStringLiteral("killrun v%1").arg(data); }
const int kRenamedPictures = 20; // the first ones take a new name in every version
QString picturePath(int n, int data = 0)
{
    const QString number = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    return n < kRenamedPictures ? QStringLiteral("data/images/killrun/v%1/r%2.png").arg(data).arg(number)
                                : QStringLiteral("data/images/killrun/p%1.png").arg(number);
}

// The header of a 16x16 PNG picture: the unpack takes only pictures.
const QByteArray kPngHeader("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x10\x00\x00\x00\x10"
                            "\x08\x06\x00\x00\x00\x1f\xf3\xff\x61", 33);

QByteArray pictureContent(int data, int n)
{
    QByteArray out = kPngHeader + QStringLiteral("%1 picture %2\n").arg(stamp(data)).arg(n).toUtf8();
    out.append(8192 - out.size(), char('a' + n % 26));
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Runs statements on one SQLite file with a connection of our own.
bool execAll(const QString &file, const std::function<bool(QSqlQuery &)> &work)
{
    const QString name = QStringLiteral("killrun-write");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = db.transaction() && work(q) && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// One column of a query, read-only; `ok` false when the file does not open
// or the query fails.
QStringList readColumn(const QString &file, const QString &sql, bool *ok = nullptr)
{
    const QString name = QStringLiteral("killrun-read");
    QStringList out;
    bool good = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFileInfo::exists(file) && db.open()) {
            QSqlQuery q(db);
            good = q.exec(sql);
            while (good && q.next())
                out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (ok)
        *ok = good;
    return out;
}

bool passesIntegrityCheck(const QString &file)
{
    bool ok = false;
    const QStringList result = readColumn(file, QStringLiteral("PRAGMA integrity_check"), &ok);
    return ok && result == QStringList{QStringLiteral("ok")};
}

bool run(const QString &program, const QStringList &args)
{
    return TestEnv::run(program, args, nullptr, kHangMs) == 0;
}

// The catalogue files of the sample data with our packages added, once.
bool makeBaseCatalogue(const QString &dir)
{
    QDir().mkpath(dir);
    for (const QString &f : kCatalogueFiles)
        if (!QFile::copy(SampleServer::sampleDataDir() + "/db/" + f, dir + "/" + f))
            return false;
    const bool apps = execAll(dir + "/dudodavudevozu2.db", [](QSqlQuery &q) {
        q.prepare("insert into isoftware (software, id, title, size, cversion, status, categoryId, presenter, "
                  "auditor, verified, cmd, method, isSys, short_desc, en_title, en_desc, iconPath) "
                  "values (?, ?, ?, 1000, ?, ?, 5, 'p', 'a', 1, ?, 2, 0, '', ?, 'en desc', ?)");
        for (int i = 0; i < kAllPackages; ++i) {
            if (!isApp(i))
                continue;
            for (const QVariant &v : QVariantList{packageName(i), 800000 + i, packageName(i) + " title",
                                                  baseVersion(i), appShelfStatus(i), packageName(i),
                                                  packageName(i), "/icons/" + packageName(i)})
                q.addBindValue(v);
            if (!q.exec())
                return false;
        }
        return true;
    });
    const bool drivers = execAll(dir + "/drivecenter2.db", [](QSqlQuery &q) {
        q.prepare("insert into drive_info (id, category_id, drive_name, package_name, dversion, `size`, model, "
                  "star, company, pril, descript, create_date, auth_date, cert_no, totalDownloadedCount, "
                  "iconPath) values (?, 9, ?, ?, ?, 500, 'M1', 4, 'Co', 'x86', '', 11, 12, 'C-1', 7, ?)");
        for (int i = 0; i < kAllPackages; ++i) {
            if (!isDriver(i))
                continue;
            for (const QVariant &v : QVariantList{900000 + i, packageName(i) + " driver", packageName(i),
                                                  baseVersion(i), "/icons/" + packageName(i)})
                q.addBindValue(v);
            if (!q.exec())
                return false;
        }
        return true;
    });
    return apps && drivers;
}

// Stamps copies of the base catalogue with `data` and packs both archives.
bool makeVersion(const QString &base, const QString &dir, int data, QByteArray *dbArchive,
                 QByteArray *pictureArchive)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + "/db");
    for (const QString &f : kCatalogueFiles)
        if (!QFile::copy(base + "/" + f, dir + "/db/" + f))
            return false;
    const QString s = stamp(data);
    bool ok = execAll(dir + "/db/dudodavudevozu2.db", [&](QSqlQuery &q) {
        bool good = q.exec("delete from version");
        q.prepare("insert into version (version, updatedTime) values (?, 0)");
        q.addBindValue(data);
        good = good && q.exec();
        q.prepare("update isoftware set short_desc = ?");
        q.addBindValue(s);
        good = good && q.exec();
        for (int i = 0; good && i < kAllPackages; i += 2) {
            q.prepare("update isoftware set cversion = ? where software = ?");
            q.addBindValue(appVersion(i, data));
            q.addBindValue(packageName(i));
            good = q.exec();
        }
        return good;
    });
    ok = ok && execAll(dir + "/db/dudodavudevozu3.db", [&](QSqlQuery &q) {
        q.prepare("update vam_software_category set modifiedtime = ?");
        q.addBindValue(data);
        return q.exec();
    });
    ok = ok && execAll(dir + "/db/drivecenter2.db", [&](QSqlQuery &q) {
        bool good = true;
        for (int i = 0; good && i < kAllPackages; ++i) {
            if (!isDriver(i))
                continue;
            q.prepare("update drive_info set dversion = ? where package_name = ?");
            q.addBindValue(driverVersion(i, data));
            q.addBindValue(packageName(i));
            good = q.exec();
        }
        q.prepare("update drive_info set descript = ?");
        q.addBindValue(s);
        return good && q.exec();
    });
    for (int n = 0; ok && n < kPictures; ++n)
        ok = writeFile(dir + "/pics/" + picturePath(n, data), pictureContent(data, n));
    ok = ok && run("tar", QStringList{"-czf", dir + "/db.tar.gz", "-C", dir + "/db"} + kCatalogueFiles)
         && run("tar", {"-czf", dir + "/images.tar.gz", "-C", dir + "/pics", "data"});
    *dbArchive = readFile(dir + "/db.tar.gz");
    *pictureArchive = readFile(dir + "/images.tar.gz");
    QDir(dir).removeRecursively();
    return ok && !dbArchive->isEmpty() && !pictureArchive->isEmpty();
}

// ---- the service --------------------------------------------------------

// Puts the service in a process group of its own, so that a kill can take
// its children (the unpack) along.
class GroupLeader : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    const QByteArray text = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QByteArray &p : text.simplified().split(' '))
        if (!p.isEmpty())
            out << p.toLongLong();
    return out;
}

bool isAlive(qint64 pid)
{
    // A zombie counts as gone.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && !stat.contains(") Z ");
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs, int pollMs = 20)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(pollMs);
    }
    return true;
}

class Service
{
public:
    Service(const TestEnv::TempRoot &root, const QString &busAddress, const QString &logDir)
        : m_root(root), m_bus(busAddress), m_logDir(logDir) {}
    ~Service() { stop(); }

    bool start()
    {
        m_log = QStringLiteral("%1/service-%2.log").arg(m_logDir).arg(++m_starts);
        m_process.reset(new GroupLeader);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUZUZOZO_ROOT", m_root.root());
        env.insert("ZUZUZOZO_APP_DIR", m_root.appDir());
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_bus);
        env.insert("ZUZUZOZO_TEST_SYNC_INTERVAL_MS", "400");
        env.insert("ZUZUZOZO_TEST_LOCAL_DELAY_MS", "200");
        m_process->setProcessEnvironment(env);
        m_process->setStandardOutputFile(m_log, QIODevice::Append);
        m_process->setStandardErrorFile(m_log, QIODevice::Append);
        m_process->start(TestEnv::builtProgram("zuzuzozo-service"), {"-v"});
        return m_process->waitForStarted(kHangMs);
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QString error() const { return m_process ? m_process->errorString() : QString(); }
    QString log() const { return QString::fromUtf8(readFile(m_log)); }
    int count(const QString &marker) const { return log().count(marker); }

    // The running unpack of `archive`, or 0.
    qint64 unpackOf(const QString &archive) const
    {
        for (qint64 child : childrenOf(pid()))
            if (readFile(QStringLiteral("/proc/%1/cmdline").arg(child)).contains(archive.toUtf8()))
                return child;
        return 0;
    }

    // SIGKILL to the service alone or to its process group; returns once
    // everything killed is gone and what outlived it has ended.
    void kill(bool wholeGroup)
    {
        const QList<qint64> children = childrenOf(pid());
        ::kill(wholeGroup ? -pid_t(pid()) : pid_t(pid()), SIGKILL);
        m_process->waitForFinished(kHangMs);
        m_process.reset();
        for (qint64 child : children)
            waitFor([child] { return !isAlive(child); }, kHangMs);
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(30000)) {
            ::kill(-pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(kHangMs);
        }
        m_process.reset();
    }

private:
    const TestEnv::TempRoot &m_root;
    QString m_bus, m_logDir, m_log;
    int m_starts = 0;
    std::unique_ptr<QProcess> m_process;
};

// ---- what the files say -------------------------------------------------

// A version file: absent (0), a version (> 0) or partial (-1).
int versionFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return 0;
    bool ok = false;
    const int v = QString::fromLatin1(readFile(path)).toInt(&ok);
    return ok && v > 0 ? v : -1;
}

// The version a catalogue file holds: 0 when absent or empty (a fresh data
// directory), -1 when partial or mixed within itself.
int catalogueVersion(const QString &app, const QString &file)
{
    const QString path = app + "/" + file;
    // A reader of the service opening a missing file leaves an empty one.
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
        return 0;
    if (!passesIntegrityCheck(path))
        return -1;
    const QString query = file == kCatalogueFiles[0] ? "select distinct short_desc from isoftware"
                          : file == kCatalogueFiles[1] ? "select distinct modifiedtime from vam_software_category"
                                                      : "select distinct descript from drive_info";
    bool ok = false;
    const QStringList values = readColumn(path, query, &ok);
    if (!ok)
        return -1;
    if (values.isEmpty())
        return 0;
    if (values.size() != 1)
        return -1;
    const QString v = values.first().startsWith("killrun v") ? values.first().mid(9) : values.first();
    if (file == kCatalogueFiles[0]) {
        const QStringList table = readColumn(path, "select version from version");
        if (table != QStringList{v})
            return -1;
    }
    return v.toInt();
}

// The version picture `n` holds: 0 when it is missing, -1 when partial.
int pictureVersion(const QString &app, int n)
{
    const QString path = app + "/" + picturePath(n);
    if (!QFileInfo::exists(path))
        return 0;
    const QByteArray content = readFile(path); // header, "killrun v<N> picture <n>\n..."
    const int at = kPngHeader.size() + 9;
    const int v = content.mid(at, content.indexOf(' ', at) - at).toInt();
    return v > 0 && content == pictureContent(v, n) ? v : -1;
}

// The version every picture of a name kept across versions holds, 0 when
// none is there, -1 when they are incomplete or of two versions.
int pictureVersion(const QString &app)
{
    const int version = pictureVersion(app, kRenamedPictures);
    for (int n = kRenamedPictures + 1; n < kPictures; ++n)
        if (pictureVersion(app, n) != version)
            return -1;
    return version;
}

// The files below the picture directory, relative to `app`.
QSet<QString> pictureFiles(const QString &app)
{
    QSet<QString> out;
    QDirIterator it(app + "/data/images", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(app).relativeFilePath(it.next());
    return out;
}

QSet<QString> pictureNames(int data)
{
    QSet<QString> out;
    for (int n = 0; n < kPictures; ++n)
        out << picturePath(n, data);
    return out;
}

// Whether every picture name of version `data` is there, whole: the names
// of that version alone hold its content, the kept ones any version's.
bool pictureNamesComplete(const QString &app, int data)
{
    for (int n = 0; n < kPictures; ++n) {
        const QString path = app + "/" + picturePath(n, data);
        if (n < kRenamedPictures ? readFile(path) != pictureContent(data, n) : pictureVersion(app, n) <= 0)
            return false;
    }
    return true;
}

QStringList databaseFiles(const QString &app)
{
    QStringList out;
    QDirIterator it(app, {"*.db"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

QStringList stagingLeftovers(const QString &app)
{
    return QDir(app).entryList({".unpack-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// ---- the dpkg status ----------------------------------------------------

class DpkgStatus
{
public:
    DpkgStatus()
    {
        for (int i = 0; i < kInstalledPackages; ++i)
            m_installed.insert(i, baseVersion(i));
    }

    // About 60 packages change: upgraded, downgraded back, removed or added.
    void churn(QRandomGenerator &random)
    {
        for (int k = 0; k < 60; ++k) {
            const int i = int(random.bounded(kAllPackages));
            if (!m_installed.contains(i))
                m_installed.insert(i, baseVersion(i));
            else if (random.bounded(3) == 0)
                m_installed.remove(i);
            else
                m_installed[i] = m_installed[i] == baseVersion(i) ? QStringLiteral("1.%1-2").arg(i % 7)
                                                                  : baseVersion(i);
        }
    }

    // Written beside and renamed into place, as dpkg does.
    bool write(const QString &path) const
    {
        QByteArray out;
        for (auto it = m_installed.cbegin(); it != m_installed.cend(); ++it)
            out += "Package: " + packageName(it.key()).toUtf8() + "\nStatus: install ok installed\n"
                   "Priority: optional\nSection: misc\nInstalled-Size: 12\nMaintainer: Kill Run <kr@example.invalid>\n"
                   "Architecture: all\nVersion: " + it.value().toUtf8() + "\nDescription: package "
                   + QByteArray::number(it.key()) + "\n a continuation line\n\n";
        return writeFile(path + "-new", out) && ::rename(QFile::encodeName(path + "-new").constData(),
                                                         QFile::encodeName(path).constData()) == 0;
    }

    const QMap<int, QString> &installed() const { return m_installed; }

private:
    QMap<int, QString> m_installed;
};

// Rows "package|cv|nv|status" the installed tables must hold.
QStringList expectedRows(const DpkgStatus &status, int data, bool drivers)
{
    QStringList rows;
    for (auto it = status.installed().cbegin(); it != status.installed().cend(); ++it) {
        const int i = it.key();
        if (drivers ? !isDriver(i) : !isApp(i))
            continue;
        const QString catalogue = drivers ? driverVersion(i, data) : appVersion(i, data);
        const bool newer = LocalSoftwareManager::versionLessThan(it.value(), catalogue);
        const bool upgradable = newer && (drivers || appShelfStatus(i) == 1);
        rows << QStringLiteral("%1|%2|%3|%4").arg(packageName(i), it.value(), catalogue)
                    .arg(int(upgradable ? SoftwareStatus::Upgradable : SoftwareStatus::Installed));
    }
    rows.sort();
    return rows;
}

QStringList actualRows(const QString &app, bool drivers)
{
    QStringList rows = drivers
        ? readColumn(app + "/drivecenter.db", "select package_name || '|' || cv || '|' || nv || '|' || status "
                                              "from vam_installed_drive")
        : readColumn(app + "/dudodavudevozu.db", "select packageName || '|' || cv || '|' || nv || '|' || status "
                                                 "from vam_installed_software");
    rows.sort();
    return rows;
}

// Only the package and its status: a driver row keeps its versions while
// its status stays the same, which is not what a kill is about.
QStringList packageAndStatus(QStringList rows)
{
    for (QString &r : rows)
        r = r.section('|', 0, 0) + '|' + r.section('|', 3, 3);
    return rows;
}

// ---- figures ------------------------------------------------------------

struct Figures
{
    int kills[PhaseCount] = {};
    int killsInside[PhaseCount] = {}; // the phase's work was still running at the kill
    int groupKills = 0;
    // Right after a kill.
    int partialVersionFiles = 0, partialPinning = 0, brokenCatalogueFiles = 0;
    int catalogueMixedAcrossFiles = 0, picturesMixed = 0, leftoversAtKill = 0;
    int noPictureVersionComplete = 0, picturesOfNeitherVersion = 0;
    // After the clean sync.
    int recovered = 0, recoveryFailed = 0;
    int databaseFilesChecked = 0, integrityPasses = 0;
    int appRowsMatch = 0, driverRowsMatch = 0, driverVersionsMatch = 0;
    int versionsAgree = 0, picturesComplete = 0, pinningRight = 0, leftoversAfter = 0, oldPicturesLeft = 0;
    QList<qint64> recoveryMs;
    QStringList problems;
};

class KillRun
{
public:
    KillRun(quint32 seed, const QString &work) : m_random(seed), m_work(work) {}

    bool prepare()
    {
        QDir().mkpath(m_work + "/logs");
        QDir().mkpath(m_root.appDir() + "/data");
        if (!m_bus.isValid() || !m_server.start() || !makeBaseCatalogue(m_work + "/base"))
            return false;
        m_service.reset(new Service(m_root, m_bus.address(), m_work + "/logs"));
        const QString app = m_root.appDir();
        QFile::remove(app + "/app_data_unpack.sh");
        QFile::remove(app + "/app_data_unpack.py");
        return m_server.writeServerConfig(app)
            && QFile::copy(TestEnv::sourceDir() + "/dist/app_data_unpack.sh", app + "/app_data_unpack.sh")
            && QFile::copy(TestEnv::sourceDir() + "/dist/app_data_unpack.py", app + "/app_data_unpack.py")
            && m_root.writeFile("/app/aptupdate.sh", "exit 0\n")
            && m_root.writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n")
            && m_root.writeFile("/etc/apt/preferences.d/99priority",
                                "Package: *\nPin: release o=Debian\nPin-Priority: 500\n")
            && m_status.write(m_root.path("/var/lib/dpkg/status"));
    }

    static QString unpackText(qint64 seen, qint64 gone)
    {
        return gone > seen && seen >= 0 ? QStringLiteral("%1 ms").arg(gone - seen)
                                        : QStringLiteral("not seen (300 ms assumed)");
    }

    // A first clean sync, which also measures how long each phase takes.
    bool calibrate()
    {
        if (!serveNextVersion() || !m_service->start())
            return false;
        QElapsedTimer t;
        t.start();
        qint64 dbSeen = -1, dbGone = -1, picSeen = -1, picGone = -1;
        const bool synced = waitFor([&] {
            watchUnpack("varerevuvadbs.tar.gz", t, &dbSeen, &dbGone);
            watchUnpack("images.tar.gz", t, &picSeen, &picGone);
            return isClean();
        }, kHangMs, 2);
        if (!synced || !waitForLocalPass())
            return false;
        m_firstSyncMs = t.elapsed();
        m_unpackMs[0] = dbGone > dbSeen && dbSeen >= 0 ? dbGone - dbSeen : 300;
        m_unpackMs[1] = picGone > picSeen && picSeen >= 0 ? picGone - picSeen : 300;
        // A full local pass, timed from its start line to its end line.
        m_status.churn(m_random);
        m_status.write(m_root.path("/var/lib/dpkg/status"));
        const int starts = m_service->count(kLocalPass), ends = m_service->count(kLocalPassEnd);
        if (!waitFor([&] { return m_service->count(kLocalPass) > starts; }, kHangMs, 2))
            return false;
        t.restart();
        if (!waitFor([&] { return m_service->count(kLocalPassEnd) > ends; }, kHangMs, 2))
            return false;
        m_localMs = std::max<qint64>(t.elapsed(), 20);
        m_service->stop();
        // An unpack too quick to be seen is timed as 300 ms, and said so.
        std::printf("calibration: first sync %lld ms, database unpack %s, picture unpack %s, local pass %lld ms\n",
                    m_firstSyncMs, qPrintable(unpackText(dbSeen, dbGone)), qPrintable(unpackText(picSeen, picGone)),
                    m_localMs);
        return true;
    }

    void killOnce(int n)
    {
        const Phase phase = Phase(n % PhaseCount);
        const bool group = (n / PhaseCount) % 2 == 1;
        // The pictures in place before: those of the last clean sync.
        m_picturesBefore = phase != FirstSync && pictureNamesComplete(m_root.appDir(), m_data) ? m_data : 0;
        if (!prepareFor(phase)) {
            m_figures.problems << QStringLiteral("kill %1: the data could not be prepared").arg(n);
            return;
        }
        if (!m_service->start()) {
            m_figures.problems << QStringLiteral("kill %1: the service did not start: %2").arg(n).arg(m_service->error());
            return;
        }
        const bool inside = killDuring(phase, group);
        ++m_figures.kills[phase];
        m_figures.killsInside[phase] += inside;
        m_figures.groupKills += group;
        checkAfterKill(n);
        recoverAndCheck(n);
    }

    void print() const
    {
        const Figures &f = m_figures;
        int total = 0;
        for (int p = 0; p < PhaseCount; ++p)
            total += f.kills[p];
        std::printf("\nkills: %d (%d of the whole process group, %d of the service alone)\n", total,
                    f.groupKills, total - f.groupKills);
        for (int p = 0; p < PhaseCount; ++p)
            std::printf("  %-16s %3d kills, %3d while its work still ran\n", kPhaseNames[p], f.kills[p],
                        f.killsInside[p]);
        std::printf("right after the kills:\n"
                    "  partial ver.txt/imgver.txt          %d\n"
                    "  partial pinning file                %d\n"
                    "  catalogue file partial/mixed within %d\n"
                    "  catalogue files of two versions     %d   (repaired by the next start)\n"
                    "  same-named pictures of two versions %d   (repaired by the next start)\n"
                    "  no version's picture names complete %d\n"
                    "  pictures of neither version         %d\n"
                    "  staging directories left            %d   (removed by the next start)\n",
                    f.partialVersionFiles, f.partialPinning, f.brokenCatalogueFiles, f.catalogueMixedAcrossFiles,
                    f.picturesMixed, f.noPictureVersionComplete, f.picturesOfNeitherVersion, f.leftoversAtKill);
        QList<qint64> recovery = f.recoveryMs;
        std::sort(recovery.begin(), recovery.end());
        std::printf("after one clean sync (%d recovered, %d did not within %d s; median %lld ms, max %lld ms):\n"
                    "  database files passing integrity_check  %d of %d\n"
                    "  application rows match dpkg status      %d of %d\n"
                    "  driver packages and status match        %d of %d\n"
                    "  driver rows' versions match too         %d of %d\n"
                    "  ver/imgver/catalogue at the new version %d of %d\n"
                    "  pictures complete at that version       %d of %d\n"
                    "  pinning file right                      %d of %d\n"
                    "  pictures of earlier versions left       %d\n"
                    "  staging directories left                %d\n",
                    f.recovered, f.recoveryFailed, kHangMs / 1000,
                    recovery.isEmpty() ? 0 : recovery.at(recovery.size() / 2),
                    recovery.isEmpty() ? 0 : recovery.last(), f.integrityPasses, f.databaseFilesChecked,
                    f.appRowsMatch, f.recovered, f.driverRowsMatch, f.recovered, f.driverVersionsMatch,
                    f.recovered, f.versionsAgree, f.recovered, f.picturesComplete, f.recovered, f.pinningRight,
                    f.recovered, f.oldPicturesLeft, f.leftoversAfter);
        for (const QString &p : f.problems)
            std::printf("  problem: %s\n", qPrintable(p));
    }

    bool clean() const
    {
        const Figures &f = m_figures;
        return f.problems.isEmpty() && f.recoveryFailed == 0 && f.partialVersionFiles == 0
            && f.partialPinning == 0 && f.brokenCatalogueFiles == 0;
    }

private:
    bool serveNextVersion()
    {
        ++m_data;
        QByteArray db, pictures;
        if (!makeVersion(m_work + "/base", m_work + "/v", m_data, &db, &pictures)) {
            std::fprintf(stderr, "data version %d could not be made\n", m_data);
            return false;
        }
        const bool served = m_server.setFaultBody("/data/db/*", db)
            && m_server.setFaultBody("/data/images/*", pictures)
            && m_server.setFaultBody(kVersionPath, QByteArray::number(m_data));
        if (!served)
            std::fprintf(stderr, "the sample server did not take data version %d\n", m_data);
        return served;
    }

    bool prepareFor(Phase phase)
    {
        const QString app = m_root.appDir();
        if (phase == FirstSync) {
            for (const QString &f : kCatalogueFiles + QStringList{"ver.txt", "imgver.txt"})
                QFile::remove(app + "/" + f);
            QDir(app + "/data/images").removeRecursively();
        }
        if (phase == LocalSync) {
            m_status.churn(m_random);
            return m_status.write(m_root.path("/var/lib/dpkg/status"));
        }
        return serveNextVersion();
    }

    // Notes when the unpack of `archive` was first and last seen.
    void watchUnpack(const QString &archive, const QElapsedTimer &t, qint64 *seen, qint64 *gone) const
    {
        const bool running = m_service->unpackOf(archive) != 0;
        if (running && *seen < 0)
            *seen = t.elapsed();
        if (!running && *seen >= 0 && *gone < 0)
            *gone = t.elapsed();
    }

    // Waits for the phase, kills at a random moment of it; returns whether
    // the phase's work still ran at the kill.
    bool killDuring(Phase phase, bool group)
    {
        std::function<bool()> running = [] { return true; };
        qint64 window = m_firstSyncMs;
        if (phase == DatabaseUnpack || phase == PictureUnpack) {
            const QString archive = phase == DatabaseUnpack ? "varerevuvadbs.tar.gz" : "images.tar.gz";
            const QString done = m_root.appDir() + (phase == DatabaseUnpack ? "/ver.txt" : "/imgver.txt");
            qint64 unpack = 0;
            // Should the poll miss a quick unpack, the version file ends the wait.
            waitFor([&] {
                return (unpack = m_service->unpackOf(archive)) != 0 || versionFile(done) == m_data;
            }, kHangMs, 1);
            running = [unpack] { return unpack != 0 && isAlive(unpack); };
            window = m_unpackMs[phase == DatabaseUnpack ? 0 : 1];
        } else if (phase == LocalSync) {
            waitFor([&] { return m_service->count(kLocalPass) > 0; }, kHangMs, 1);
            running = [this] { return m_service->count(kLocalPassEnd) == 0; };
            window = m_localMs;
        } else {
            running = [this] { return !isClean(); };
        }
        QThread::usleep(ulong(m_random.bounded(double(window)) * 1000));
        const bool inside = running();
        m_service->kill(group);
        return inside;
    }

    bool isClean() const
    {
        const QString app = m_root.appDir();
        return versionFile(app + "/ver.txt") == m_data && versionFile(app + "/imgver.txt") == m_data;
    }

    bool waitForLocalPass()
    {
        const int before = m_service->count(kLocalPass);
        return waitFor([&] { return m_service->count(kLocalPass) >= before + 2; }, kHangMs);
    }

    void checkAfterKill(int n)
    {
        Figures &f = m_figures;
        const QString app = m_root.appDir();
        for (const char *file : {"/ver.txt", "/imgver.txt"})
            if (versionFile(app + file) < 0) {
                ++f.partialVersionFiles;
                f.problems << QStringLiteral("kill %1: %2 partial after the kill").arg(n).arg(file);
            }
        const QByteArray pin = readFile(m_root.path("/etc/apt/preferences.d/100zuzuzozo"));
        if (QFileInfo::exists(m_root.path("/etc/apt/preferences.d/100zuzuzozo")) && pin != kPinning) {
            ++f.partialPinning;
            f.problems << QStringLiteral("kill %1: pinning file partial").arg(n);
        }
        QSet<int> versions;
        for (const QString &file : kCatalogueFiles) {
            const int v = catalogueVersion(app, file);
            if (v < 0) {
                ++f.brokenCatalogueFiles;
                f.problems << QStringLiteral("kill %1: %2 partial or mixed within").arg(n).arg(file);
            }
            versions.insert(v);
        }
        f.catalogueMixedAcrossFiles += versions.size() > 1;
        f.picturesMixed += pictureVersion(app) < 0;
        checkPicturesAfterKill(n);
        f.leftoversAtKill += !stagingLeftovers(app).isEmpty();
    }

    // The picture names of the version before (when there was one) or of
    // the new one are all there, and no other picture.
    void checkPicturesAfterKill(int n)
    {
        Figures &f = m_figures;
        const QString app = m_root.appDir();
        const int before = m_picturesBefore;
        if (before > 0 && !pictureNamesComplete(app, before) && !pictureNamesComplete(app, m_data)) {
            ++f.noPictureVersionComplete;
            f.problems << QStringLiteral("kill %1: the pictures of neither version %2 nor %3 are complete")
                              .arg(n).arg(before).arg(m_data);
        }
        QSet<QString> allowed = pictureNames(m_data);
        if (before > 0)
            allowed += pictureNames(before);
        if (!(pictureFiles(app) - allowed).isEmpty()) {
            ++f.picturesOfNeitherVersion;
            f.problems << QStringLiteral("kill %1: pictures of neither version %2 nor %3").arg(n).arg(before).arg(m_data);
        }
    }

    void recoverAndCheck(int n)
    {
        Figures &f = m_figures;
        QElapsedTimer t;
        t.start();
        if (!m_service->start() || !waitFor([this] { return isClean(); }, kHangMs) || !waitForLocalPass()) {
            ++f.recoveryFailed;
            f.problems << QStringLiteral("kill %1: no clean sync after the restart (ver %2, imgver %3, want %4)")
                              .arg(n).arg(versionFile(m_root.appDir() + "/ver.txt"))
                              .arg(versionFile(m_root.appDir() + "/imgver.txt")).arg(m_data);
            m_service->stop();
            return;
        }
        f.recoveryMs << t.elapsed();
        ++f.recovered;
        m_service->stop();
        checkRecovered(n);
    }

    void checkRecovered(int n)
    {
        Figures &f = m_figures;
        const QString app = m_root.appDir();
        for (const QString &file : databaseFiles(app)) {
            ++f.databaseFilesChecked;
            if (passesIntegrityCheck(file))
                ++f.integrityPasses;
            else
                f.problems << QStringLiteral("kill %1: %2 fails the integrity check").arg(n).arg(file);
        }
        const bool apps = actualRows(app, false) == expectedRows(m_status, m_data, false);
        const QStringList drivers = actualRows(app, true), wanted = expectedRows(m_status, m_data, true);
        const bool driverPackages = packageAndStatus(drivers) == packageAndStatus(wanted);
        f.appRowsMatch += apps;
        f.driverRowsMatch += driverPackages;
        f.driverVersionsMatch += drivers == wanted;
        if (!apps || !driverPackages)
            f.problems << QStringLiteral("kill %1: installed tables differ from the dpkg status").arg(n);
        bool versions = versionFile(app + "/ver.txt") == m_data && versionFile(app + "/imgver.txt") == m_data;
        for (const QString &file : kCatalogueFiles)
            versions = versions && catalogueVersion(app, file) == m_data;
        f.versionsAgree += versions;
        if (!versions)
            f.problems << QStringLiteral("kill %1: data files not all at version %2").arg(n).arg(m_data);
        const bool pictures = pictureVersion(app) == m_data && pictureNamesComplete(app, m_data);
        f.picturesComplete += pictures;
        const int extra = (pictureFiles(app) - pictureNames(m_data)).size();
        f.oldPicturesLeft += extra;
        if (extra > 0)
            f.problems << QStringLiteral("kill %1: %2 pictures of earlier versions left").arg(n).arg(extra);
        if (!pictures)
            f.problems << QStringLiteral("kill %1: pictures not complete at version %2").arg(n).arg(m_data);
        f.pinningRight += readFile(m_root.path("/etc/apt/preferences.d/100zuzuzozo")) == kPinning;
        f.leftoversAfter += stagingLeftovers(app).size();
    }

    QRandomGenerator m_random;
    QString m_work;
    TestEnv::TempRoot m_root;
    TestEnv::PrivateBus m_bus;
    SampleServer m_server{{QStringLiteral("--no-repo")}};
    std::unique_ptr<Service> m_service;
    DpkgStatus m_status;
    int m_data = 100;
    int m_picturesBefore = 0;
    qint64 m_firstSyncMs = 1000, m_unpackMs[2] = {300, 300}, m_localMs = 100;
    Figures m_figures;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf("--kills"), seedAt = args.indexOf("--seed"), minutesAt = args.indexOf("--minutes");
    const int kills = at > 0 ? args.value(at + 1).toInt() : 60;
    const qint64 budgetMs = minutesAt > 0 ? args.value(minutesAt + 1).toLongLong() * 60000 : -1;
    const quint32 seed = seedAt > 0 ? args.value(seedAt + 1).toUInt() : QRandomGenerator::system()->generate();
    QTemporaryDir work(QStringLiteral("/tmp/zz-killrun-XXXXXX"));
    work.setAutoRemove(!args.contains("--keep"));
    std::printf("kill run: %d kills, seed %u, work %s\n", kills, seed, qPrintable(work.path()));
    std::fflush(stdout);

    KillRun runner(seed, work.path());
    if (!runner.prepare() || !runner.calibrate()) {
        std::printf("could not prepare the run\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    for (int n = 0; n < kills && (budgetMs < 0 || t.elapsed() < budgetMs); ++n) {
        runner.killOnce(n);
        std::printf("\r%d of %d kills done", n + 1, kills);
        std::fflush(stdout);
    }
    std::printf("\nwall-clock of the kills: %lld s\n", t.elapsed() / 1000);
    runner.print();
    return runner.clean() ? 0 : 1;
}
