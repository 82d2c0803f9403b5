// The unpack script of the data archives, run directly on crafted archives.
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

namespace {

using Snapshot = QMap<QString, QByteArray>;

// Every file below `dir` (hidden ones included) with its bytes, except `skip`.
Snapshot snapshot(const QString &dir, const QString &skip = QString())
{
    Snapshot files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        if (rel == skip)
            continue;
        QFile f(path);
        files.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// The files below the picture directory, relative to `appDir`.
QStringList pictureFiles(const QString &appDir)
{
    QStringList files;
    QDirIterator it(appDir + QStringLiteral("/data/images"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(appDir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The directories below the picture directory.
QStringList pictureDirs(const QString &appDir)
{
    QStringList dirs;
    QDirIterator it(appDir + QStringLiteral("/data/images"), QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        dirs << QDir(appDir).relativeFilePath(it.next());
    dirs.sort();
    return dirs;
}

// The names a picture list in place holds; empty when it is not there.
QStringList listedIn(const QString &list)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray &name : file.readAll().split('\0'))
        if (!name.isEmpty())
            names << QString::fromUtf8(name);
    return names;
}

// The picture archive of data version `version`: one picture keeps its name
// from version to version, the others are named after the version.
QStringList picturesOfVersion(int version)
{
    return {QStringLiteral("data/images/zz-a/icon"), QStringLiteral("data/images/zz-v%1/shot").arg(version),
            QStringLiteral("data/images/zz-b/p%1").arg(version)};
}

QStringList pictureEntries(const QStringList &pictures)
{
    QStringList entries;
    for (const QString &p : pictures)
        entries << QStringLiteral("picture:%1:png:16x16").arg(p);
    return entries;
}

QStringList sorted(QStringList list)
{
    list.removeDuplicates();
    list.sort();
    return list;
}

// The first picture archive of unchangedPicturesStay(): two one-picture
// directories and a three-picture one, whose last picture is large.
QStringList unchangedFirst()
{
    return {"data/images/zz-p/icon", "data/images/zz-q/icon", "data/images/zz-r/icon", "data/images/zz-r/shot1",
            "data/images/zz-r/shot2"};
}

QStringList unchangedFirstEntries()
{
    QStringList entries = pictureEntries(unchangedFirst());
    entries.last() = QStringLiteral("picture:data/images/zz-r/shot2:png:16x16:300000:a");
    return entries;
}

bool containsAll(const QStringList &files, const QStringList &wanted)
{
    for (const QString &w : wanted)
        if (!files.contains(w))
            return false;
    return true;
}

// Whether the report (standard output) holds the unpacker's own lines alone,
// and says "placed" exactly when the run succeeded: `code` 0 or 1 (a killed
// run may say anything before).
bool isReport(const QByteArray &report, int code)
{
    static const QRegularExpression line(
        QStringLiteral("^app_data_unpack: (progress: [a-z_]{1,24} [0-9]+|members: [0-9]+|placed)$"));
    if (!report.isEmpty() && !report.endsWith('\n'))
        return false;
    int placed = 0;
    for (const QByteArray &l : report.left(report.size() - 1).split('\n')) {
        if (!report.isEmpty() && !line.match(QString::fromLatin1(l)).hasMatch()) {
            qWarning("not a report line: %s", l.constData());
            return false;
        }
        placed += l == "app_data_unpack: placed";
    }
    return code < 0 || placed == (code == 0 ? 1 : 0);
}

// What tells whether a file was touched: a file written again or linked
// anew has another inode, modification or change time.
struct FileStamp {
    qint64 inode = -1, mtimeNs = -1, ctimeNs = -1;
    bool operator==(const FileStamp &o) const
    {
        return inode == o.inode && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

} // namespace

class TestAppDataUnpack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void headerBounds_data();
    void headerBounds();
    void badArguments();
    void versionColumns_data();
    void versionColumns();
    void pictureBudget_data();
    void pictureBudget();
    void oldPicturesGo();
    void latestOfEachKind();
    void firstPictureDirectory_data();
    void firstPictureDirectory();
    void upgradeFromOneList_data();
    void upgradeFromOneList();
    void laterMemberWins_data();
    void laterMemberWins();
    void crashLeavesOneVersion_data();
    void crashLeavesOneVersion();
    void bothKindsKept_data();
    void bothKindsKept();
    void samePathOfBothKinds();
    void damagedList_data();
    void damagedList();
    void isolatedPython_data();
    void isolatedPython();
    void damagedStream_data();
    void damagedStream();
    void unchangedPicturesStay_data();
    void unchangedPicturesStay();
    void stopDuringRemoval();
    void namesLikeReportLines_data();
    void namesLikeReportLines();

private:
    // Builds appDir/<archive> from the entries; false when the tool failed.
    bool makeArchive(const QString &archive, const QStringList &entries);
    // `output`: what the run wrote to standard error; `report`: its report
    // lines. Returns -2 when the report holds anything else.
    int unpack(const QString &archive, QByteArray *output = nullptr,
               const QByteArray &crashAt = QByteArray(), int timeLimitMs = 60000,
               QByteArray *report = nullptr);
    // Unpacks an archive of the entries (a text file when there are none)
    // and checks it was refused and changed nothing.
    void expectRefused(const QStringList &entries, QByteArray *output, int timeLimitMs = 60000);

    // Checks that every picture a list in place names is a file, and so is
    // every picture the database in place names (`namedBy`: the pictures of
    // each database file put in place, by its bytes).
    void checkListedPictures(const QMap<QByteArray, QStringList> &namedBy);
    QByteArray databaseInPlace() const;

    TestEnv::TempRoot *m_root = nullptr;
    Snapshot m_oldData;
    QString m_workingDirectory; // of the script; the test's own when empty
    bool m_asInstalled = false;
};

void TestAppDataUnpack::initTestCase()
{
    // The data in place before each case (what a refused archive must leave
    // untouched), made once by unpacking a good archive: a database archive
    // with one picture, which its kind's list names.
    m_root = new TestEnv::TempRoot;
    QVERIFY(makeArchive(QStringLiteral("old.tar.gz"),
                        {"db:dudodavudevozu2.db:old", "db:drivecenter2.db:old",
                         "picture:data/images/zz-a/icon:png:16x16"}));
    QCOMPARE(unpack(QStringLiteral("old.tar.gz")), 0);
    QVERIFY(m_root->writeFile("/app/dudodavudevozu.db", "installed table, never from the server"));
    m_oldData = snapshot(m_root->appDir(), QStringLiteral("old.tar.gz"));
    QCOMPARE(m_oldData.size(), 5);
    QCOMPARE(m_oldData.value("dbimgfiles.txt"), QByteArray("data/images/zz-a/icon", 22));
    delete m_root;
    m_root = nullptr;
}

void TestAppDataUnpack::init()
{
    m_root = new TestEnv::TempRoot;
    QVERIFY(m_root->isValid());
    for (auto it = m_oldData.cbegin(); it != m_oldData.cend(); ++it)
        QVERIFY(m_root->writeFile(QStringLiteral("/app/") + it.key(), it.value()));
}

void TestAppDataUnpack::cleanup()
{
    m_workingDirectory.clear();
    m_asInstalled = false;
    delete m_root;
    m_root = nullptr;
}

bool TestAppDataUnpack::makeArchive(const QString &archive, const QStringList &entries)
{
    // A leading "--" entry is an option of the tool.
    const QString tool = TestEnv::sourceDir() + QStringLiteral("/tests/service/make_tarball.py");
    QStringList args{tool, m_root->appDir() + QLatin1Char('/') + archive};
    QStringList rest = entries;
    if (!rest.isEmpty() && rest.first().startsWith(QLatin1String("--")))
        args.insert(1, rest.takeFirst());
    return TestEnv::run(TestEnv::python(), args + rest) == 0;
}

// The unpack program run isolated, as the package's script runs it (or that
// script itself, installed in the application directory, when
// `m_asInstalled`), its report lines apart from the rest of its output (which
// goes to the service's log on a refusal). Its address space is bounded (loosely: an ordinary run takes a fraction), so an
// archive that makes it read a large part into memory fails the run instead.
// `crashAt` names a step of the run where it stops itself with SIGKILL; a
// run longer than `timeLimitMs` is killed and counts as a crash.
int TestAppDataUnpack::unpack(const QString &archive, QByteArray *output, const QByteArray &crashAt,
                              int timeLimitMs, QByteArray *report)
{
    const QString program = TestEnv::sourceDir() + QStringLiteral("/dist/app_data_unpack.py");
    QStringList command{QStringLiteral("-c"), QStringLiteral("ulimit -v 262144 && exec \"$0\" -I \"$@\""),
                        TestEnv::python(), program};
    if (m_asInstalled) {
        for (const char *name : {"app_data_unpack.sh", "app_data_unpack.py"}) {
            const QString installed = m_root->appDir() + QLatin1Char('/') + QLatin1String(name);
            QFile::remove(installed);
            if (!QFile::copy(TestEnv::sourceDir() + QStringLiteral("/dist/") + QLatin1String(name), installed))
                return -1;
        }
        command = QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -v 262144 && exec /bin/sh \"$0\" \"$@\""),
                              m_root->appDir() + QStringLiteral("/app_data_unpack.sh")};
    }
    QProcess unpacker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUZUZOZO_TEST_UNPACK_CRASH_AT"), QString::fromLatin1(crashAt));
    unpacker.setProcessEnvironment(env);
    unpacker.setWorkingDirectory(m_workingDirectory);
    unpacker.start(QStringLiteral("/bin/sh"), command + QStringList{m_root->appDir() + QLatin1Char('/'), archive});
    if (!unpacker.waitForFinished(timeLimitMs)) {
        unpacker.kill();
        unpacker.waitForFinished();
        return -1;
    }
    if (output)
        *output = unpacker.readAllStandardError();
    const QByteArray lines = unpacker.readAllStandardOutput();
    if (report)
        *report = lines;
    const int code = unpacker.exitStatus() == QProcess::NormalExit ? unpacker.exitCode() : -1;
    return isReport(lines, code) ? code : -2;
}

void TestAppDataUnpack::accepted_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("changed"); // files whose bytes are new afterwards

    QTest::newRow("catalogue databases")
        << "varerevuvadbs.tar.gz"
        << QStringList{"db:dudodavudevozu2.db:new", "db:./drivecenter2.db:new",
                       "db:dudodavudevozu3.db:new"}
        << QStringList{"dudodavudevozu2.db", "drivecenter2.db", "dudodavudevozu3.db"};
    QTest::newRow("pictures")
        << "images.tar.gz"
        << QStringList{"dir:./", "dir:data", "dir:data/images", "picture:data/images/zz-a/icon:png:32x32",
                       "picture:./data/images/zz-b/icon:gif:8x8"}
        << QStringList{"data/images/zz-a/icon", "data/images/zz-b/icon"};
    // Extended headers within their bounds, as archivers write them for long
    // or non-ASCII names.
    const QString longName = "data/images/" + QString(150, QLatin1Char('n')) + "/icon";
    QTest::newRow("pictures behind extended headers")
        << "images.tar.gz"
        << QStringList{"headers:" + longName + ":x=4096,L=300,K=200",
                       "headers:data/images/zz-c/icon:g=1000,x=1000000"}
        << QStringList{longName, "data/images/zz-c/icon"};
    const QString atBounds = "data/images/" + QString("d/").repeated(13) + QString(255, 'n');
    QTest::newRow("picture at the depth and name bounds")
        << "images.tar.gz" << QStringList{"picture:" + atBounds + ":png:16x16"} << QStringList{atBounds};
    QTest::newRow("pictures in an xz stream")
        << "images.tar.gz"
        << QStringList{"--xz=65536", "picture:data/images/zz-a/icon:png:48x48"}
        << QStringList{"data/images/zz-a/icon"};
    QTest::newRow("catalogue databases in an xz stream of xz's largest preset")
        << "varerevuvadbs.tar.gz" << QStringList{"--xz=67108864", "db:dudodavudevozu3.db:new"}
        << QStringList{"dudodavudevozu3.db"};
}

void TestAppDataUnpack::accepted()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, changed);
    QVERIFY(makeArchive(archive, entries));
    const Snapshot before = snapshot(m_root->appDir(), archive);
    // What a run killed on its time limit left behind goes with the next run.
    QVERIFY(m_root->writeFile("/app/.unpack-killed/data/images/big", QByteArray(4096, 'x')));

    QCOMPARE(unpack(archive), 0);

    const Snapshot after = snapshot(m_root->appDir(), archive);
    for (const QString &file : changed) {
        QVERIFY2(after.contains(file), qPrintable(file));
        QVERIFY2(after.value(file) != before.value(file), qPrintable(file));
        QCOMPARE(QFileInfo(m_root->appDir() + QLatin1Char('/') + file).permissions()
                     & (QFile::WriteOther | QFile::WriteGroup),
                 QFile::Permissions());
    }
    // The pictures in place are those of the last archive of each kind: a
    // picture archive's replace the earlier picture archive's, a database
    // archive's (none here) the earlier database archive's.
    QStringList pictures = changed.filter(QRegularExpression("^data/images/"));
    if (archive == QLatin1String("images.tar.gz"))
        pictures << QStringLiteral("data/images/zz-a/icon");
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(pictures));
    // Nothing else changed, and no staging directory is left.
    auto rest = [&](Snapshot files) {
        for (auto it = files.begin(); it != files.end();) {
            const bool ours = changed.contains(it.key()) || it.key().endsWith(QLatin1String("imgfiles.txt"))
                || it.key().startsWith("data/images/");
            it = ours ? files.erase(it) : it + 1;
        }
        return files;
    };
    QCOMPARE(rest(after), rest(before));
    QCOMPARE(QDir(m_root->appDir()).entryList({".unpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

void TestAppDataUnpack::refused_data()
{
    QTest::addColumn<QStringList>("entries");
    const QString outside = QStringLiteral("/tmp/zz-unpack-outside-%1").arg(QCoreApplication::applicationPid());

    QTest::newRow("absolute path") << QStringList{"db:" + outside + ":evil"};
    QTest::newRow("absolute path into the app dir")
        << QStringList{"db:/app/dudodavudevozu2.db:evil"};
    QTest::newRow("parent directory") << QStringList{"db:../dudodavudevozu2.db:evil"};
    QTest::newRow("parent inside the picture dir")
        << QStringList{"db:data/images/../../dudodavudevozu2.db:evil"};
    QTest::newRow("symlink") << QStringList{"symlink:data/images/zz-a/icon:/etc/passwd"};
    QTest::newRow("symlink to a directory") << QStringList{"symlink:data/images/zz-c:/etc"};
    QTest::newRow("hard link") << QStringList{"hardlink:drivecenter2.db:/etc/shadow"};
    QTest::newRow("device") << QStringList{"chardev:data/images/zz-a/icon"};
    QTest::newRow("fifo") << QStringList{"fifo:drivecenter2.db"};
    QTest::newRow("unexpected name") << QStringList{"file:ServerConfig.ini:baseUrl=evil"};
    QTest::newRow("installed-software database") << QStringList{"db:dudodavudevozu.db:evil"};
    QTest::newRow("other data file") << QStringList{"db:data/comment.db:evil"};
    QTest::newRow("unexpected directory") << QStringList{"dir:etc"};
    QTest::newRow("catalogue name, not SQLite") << QStringList{"file:dudodavudevozu2.db:evil"};
    QTest::newRow("good entries, then a bad one")
        << QStringList{"db:dudodavudevozu2.db:new", "picture:data/images/zz-a/icon:png:32x32",
                       "symlink:data/images/zz-b/icon:/etc/passwd"};
    QTest::newRow("nothing expected inside") << QStringList{"dir:data/images"};
    // Databases that would make every later read misbehave.
    QTest::newRow("catalogue table is a recursive view") << QStringList{"viewdb:dudodavudevozu2.db:x"};
    QTest::newRow("trigger") << QStringList{"triggerdb:dudodavudevozu2.db:x"};
    QTest::newRow("table the catalogue does not have") << QStringList{"extradb:drivecenter2.db:x"};
    QTest::newRow("generated column") << QStringList{"columndb:dudodavudevozu3.db:x"};
    QTest::newRow("fails the integrity check") << QStringList{"corruptdb:dudodavudevozu2.db:x"};
    QTest::newRow("other tables under a catalogue name")
        << QStringList{"db:dudodavudevozu2.db:new", "plaindb:dudodavudevozu3.db:x"};
    // Sizes that would fill the disk.
    QTest::newRow("sparse member of 100 GiB") << QStringList{"sparse:data/images/zz-a/icon:107374182400"};
    QTest::newRow("member declaring 100 GiB") << QStringList{"declared:drivecenter2.db:107374182400"};
    // Headers tarfile would read whole into memory before the member they
    // belong to: a 1 MB archive can carry a 1 GiB one.
    const QString icon = QStringLiteral("headers:data/images/zz-a/icon:");
    QTest::newRow("pax header of 1 GiB") << QStringList{icon + "x=1073741824"};
    QTest::newRow("GNU long name of 1 GiB") << QStringList{icon + "L=1073741824"};
    QTest::newRow("GNU long link above 1 MiB") << QStringList{icon + "K=1048577"};
    QTest::newRow("global pax header above 1 MiB") << QStringList{icon + "g=1048577"};
    QTest::newRow("headers of one member above 1 MiB together")
        << QStringList{icon + "x=700000,L=700000"};
    QStringList manyHeaders;
    for (int i = 0; i < 17; ++i)
        manyHeaders << QStringLiteral("headers:data/images/zz-%1/icon:x=1000000").arg(i);
    QTest::newRow("headers of the archive above 16 MiB together") << manyHeaders;
    QTest::newRow("pax header of negative size") << QStringList{icon + "x=-1073741824"};
    QTest::newRow("not an archive") << QStringList();
}

void TestAppDataUnpack::refused()
{
    QFETCH(QStringList, entries);
    QByteArray output;
    expectRefused(entries, &output);
}

void TestAppDataUnpack::expectRefused(const QStringList &entries, QByteArray *output, int timeLimitMs)
{
    const QString archive = QStringLiteral("varerevuvadbs.tar.gz");
    if (entries.isEmpty())
        QVERIFY(m_root->writeFile("/app/" + archive, "fail, but longer than a refusal body\n"));
    else
        QVERIFY(makeArchive(archive, entries));
    const Snapshot before = snapshot(m_root->appDir(), archive);

    QCOMPARE(unpack(archive, output, QByteArray(), timeLimitMs), 1);

    // Refused on purpose, not ended by an error of its own (such as running
    // out of memory or recursion).
    QVERIFY2(QRegularExpression("app_data_unpack: varerevuvadbs.tar.gz (refused|failed): ")
                 .match(QString::fromUtf8(*output)).hasMatch(),
             output->constData());
    QVERIFY2(!output->contains("Traceback"), output->constData());
    QCOMPARE(snapshot(m_root->appDir(), archive), before);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/zz-unpack-outside-%1").arg(QCoreApplication::applicationPid())));
    QVERIFY(!QFile::exists(m_root->path("/dudodavudevozu2.db")));
}

void TestAppDataUnpack::headerBounds_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("logged");
    const QString images = QStringLiteral("data/images/");
    // Within the path length bound, which would refuse a deeper one too.
    QTest::newRow("path 400 directories deep")
        << QStringList{"picture:" + images + QString("a/").repeated(400) + "icon:png:16x16"}
        << "path deeper than 16 levels: 'data/images/a/a/a";
    QTest::newRow("name above 255 bytes")
        << QStringList{"picture:" + images + QString(256, 'n') + "/icon:png:16x16"}
        << "name longer than 255 bytes in path: 'data/images/nnn";
    QTest::newRow("path above 1024 bytes")
        << QStringList{"picture:" + images + (QString(200, 'n') + '/').repeated(6) + "icon:png:16x16"}
        << "path longer than 1024 bytes: 'data/images/nnn";
    // tarfile reads a chain of extended headers by recursion.
    QStringList chain;
    for (int i = 0; i < 2000; ++i)
        chain << QStringLiteral("x=100");
    QTest::newRow("2000 extended headers in front of a member")
        << QStringList{"headers:data/images/zz-a/icon:" + chain.join(',')}
        << "more than 8 extended headers in front of a member";
    // Each of these members passes the header checks; their number refuses
    // the archive after 100001 headers, where going through all of them
    // twice takes minutes.
    QTest::newRow("3000000 directory members") << QStringList{"many:data/images/zz-a/:3000000"}
                                               << "refused: more than 100000 members";
}

// Bounds judged on the headers alone, before anything is written, run within
// the service's limits (30 s; the address space bound of unpack()): without
// them these archives are put in place, end the unpacker with a traceback, or
// keep it busy past its time limit.
void TestAppDataUnpack::headerBounds()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, logged);
    QByteArray output;
    expectRefused(entries, &output, 30000);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(output.contains(logged.toUtf8()), output.constData());
}

void TestAppDataUnpack::badArguments()
{
    QVERIFY(makeArchive(QStringLiteral("images.tar.gz"), {"file:data/images/zz-a/icon:new"}));
    const QString script = TestEnv::sourceDir() + QStringLiteral("/dist/app_data_unpack.sh");
    const Snapshot before = snapshot(m_root->appDir());
    QCOMPARE(TestEnv::run("/bin/sh", {script, m_root->appDir() + "/"}), 2);
    QCOMPARE(TestEnv::run("/bin/sh", {script, "app/", "images.tar.gz"}), 1);
    QCOMPARE(TestEnv::run("/bin/sh", {script, m_root->root() + "/", "app/images.tar.gz"}), 1);
    QCOMPARE(TestEnv::run("/bin/sh", {script, m_root->appDir() + "/", "missing.tar.gz"}), 1);
    QCOMPARE(snapshot(m_root->appDir()), before);
}

void TestAppDataUnpack::versionColumns_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("version and updatedTime") << "version bigint(20) NOT NULL, updatedTime varchar(32)" << true;
    QTest::newRow("columns of the server's own after them")
        << "version bigint(20) NOT NULL, updatedTime varchar(32), publisher text, notes text" << true;
    QTest::newRow("version alone") << "version bigint(20)" << true;
    QTest::newRow("version not first") << "updatedTime varchar(32), version bigint(20)" << false;
    QTest::newRow("no version column") << "updatedTime varchar(32), publisher text" << false;
    QTest::newRow("generated column after it")
        << "version bigint(20), doubled bigint as (version * 2)" << false;
}

// Only the first column of the version table is read; what follows is the
// server's affair, as long as it is plain data.
void TestAppDataUnpack::versionColumns()
{
    QFETCH(QString, columns);
    QFETCH(bool, accepted);
    const QString archive = QStringLiteral("varerevuvadbs.tar.gz");
    QVERIFY(makeArchive(archive, {"versiondb:dudodavudevozu2.db:" + columns, "db:drivecenter2.db:new"}));
    const Snapshot before = snapshot(m_root->appDir(), archive);
    QByteArray output;
    const int code = unpack(archive, &output);
    QVERIFY2(code == (accepted ? 0 : 1), output.constData());
    const Snapshot after = snapshot(m_root->appDir(), archive);
    if (accepted) {
        QVERIFY(after.value("dudodavudevozu2.db") != before.value("dudodavudevozu2.db"));
        QVERIFY(after.value("drivecenter2.db") != before.value("drivecenter2.db"));
    } else {
        QCOMPARE(after, before);
        QVERIFY2(output.contains("unexpected tables or columns in database 'dudodavudevozu2.db'"),
                 output.constData());
    }
}

void TestAppDataUnpack::pictureBudget_data()
{
    // A picture archive's entries, and the log line of a refusal ("" when
    // the archive is accepted).
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QString>("logged");
    auto row = [](const char *name, const QStringList &specs, const QString &logged) {
        QStringList entries;
        for (int i = 0; i < specs.size(); ++i)
            entries << QStringLiteral("picture:data/images/zz-%1/icon:%2").arg(i).arg(specs.at(i));
        QTest::newRow(name) << entries << logged;
    };
    const QString over = QStringLiteral("above the budget of 16777216 pixels and 8192 a side");
    row("every format within the budget",
        {"png:8192x2048", "jpeg:1x8192", "gif:4096x4096", "bmp:640x480", "bmpcore:32x32",
         "webp:320x200", "webpl:100x100", "webpx:2048x8192"},
        QString());
    row("the picture bomb", {"png:20000x20000"},
        "picture 'data/images/zz-0/icon': its PNG header declares 20000x20000 pixels, " + over);
    row("one side above 8192", {"png:8193x1"}, "declares 8193x1 pixels");
    row("more pixels than the budget", {"png:4097x4096"}, "declares 4097x4096 pixels");
    row("jpeg, frame after other segments", {"jpeg:20000x20000"}, "its JPEG header declares 20000x20000");
    row("gif", {"gif:9000x9000"}, "its GIF header declares 9000x9000");
    row("bmp drawn top down", {"bmp:5000x5000"}, "its BMP header declares 5000x5000");
    row("old bmp header", {"bmpcore:9000x1"}, "its BMP header declares 9000x1");
    row("webp, lossy", {"webp:16383x16383"}, "its WebP header declares 16383x16383");
    row("webp, lossless", {"webpl:16384x16384"}, "its WebP header declares 16384x16384");
    row("webp, extended", {"webpx:20000x20000"}, "its WebP header declares 20000x20000");
    row("no size", {"png:0x16"}, "its PNG header declares no size");
    row("one bomb among good pictures", {"png:32x32", "png:20000x20000", "gif:8x8"},
        "picture 'data/images/zz-1/icon'");
    QTest::newRow("not a picture") << QStringList{"file:data/images/zz-a/icon:<svg/>"}
                                   << "not a PNG, JPEG, GIF, BMP or WebP picture";
}

// A picture is placed only when its header declares at most 8192 pixels a
// side and 16777216 in all; one picture above it refuses the whole archive,
// like any other bad member, and the refusal names it.
void TestAppDataUnpack::pictureBudget()
{
    QFETCH(QStringList, pictures);
    QFETCH(QString, logged);
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, pictures));
    const Snapshot before = snapshot(m_root->appDir(), archive);
    QByteArray output;
    const int code = unpack(archive, &output);
    if (logged.isEmpty()) {
        QCOMPARE(code, 0);
        // The pictures and their kind's list join those in place.
        QCOMPARE(snapshot(m_root->appDir(), archive).size(), before.size() + pictures.size() + 1);
        return;
    }
    QCOMPARE(code, 1);
    QCOMPARE(snapshot(m_root->appDir(), archive), before);
    QVERIFY2(output.contains("app_data_unpack: images.tar.gz refused: "), output.constData());
    QVERIFY2(output.contains(logged.toUtf8()), output.constData());
}

// Picture archives of data versions 2..6, each naming some pictures anew:
// the picture directory holds exactly the pictures of the last one.
void TestAppDataUnpack::oldPicturesGo()
{
    const QString archive = QStringLiteral("images.tar.gz");
    for (int version = 2; version <= 6; ++version) {
        QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(version))));
        QCOMPARE(unpack(archive), 0);
        QStringList wanted = picturesOfVersion(version);
        wanted.sort();
        QCOMPARE(pictureFiles(m_root->appDir()), wanted);
        QCOMPARE(pictureDirs(m_root->appDir()),
                 QStringList({"data/images/zz-a", "data/images/zz-b", QStringLiteral("data/images/zz-v%1").arg(version)}));
    }
}

// A picture archive, three database archives each bringing a picture of its
// own, another picture archive: after each, the pictures in place are those
// of the last archive of each kind, and no other.
void TestAppDataUnpack::latestOfEachKind()
{
    const QString pictureArchive = QStringLiteral("images.tar.gz");
    const QString databaseArchive = QStringLiteral("varerevuvadbs.tar.gz");
    QVERIFY(makeArchive(pictureArchive, pictureEntries(picturesOfVersion(1))));
    QCOMPARE(unpack(pictureArchive), 0);
    // The picture the database archive of initTestCase() brought stays.
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(picturesOfVersion(1) << "data/images/zz-a/icon"));

    for (int version = 1; version <= 3; ++version) {
        const QString own = QStringLiteral("data/images/zz-db/shot%1").arg(version);
        QVERIFY(makeArchive(databaseArchive, {"db:dudodavudevozu2.db:v" + QString::number(version),
                                              "picture:" + own + ":png:16x16"}));
        QCOMPARE(unpack(databaseArchive), 0);
        QCOMPARE(pictureFiles(m_root->appDir()), sorted(picturesOfVersion(1) << own));
    }

    QVERIFY(makeArchive(pictureArchive, pictureEntries(picturesOfVersion(2))));
    QCOMPARE(unpack(pictureArchive), 0);
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(picturesOfVersion(2) << "data/images/zz-db/shot3"));
    QCOMPARE(pictureDirs(m_root->appDir()),
             QStringList({"data/images/zz-a", "data/images/zz-b", "data/images/zz-db", "data/images/zz-v2"}));
}

void TestAppDataUnpack::firstPictureDirectory_data()
{
    // A picture archive's entries, and the files and directories below the
    // picture directory afterwards.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QStringList>("dirs");
    QTest::newRow("bare directories")
        << QStringList{"dir:data/images/zz-e/empty", "picture:data/images/zz-e/icon:png:16x16",
                       "dir:data/images/zz-f", "dir:data/images/zz-g/a/b"}
        << QStringList{"data/images/zz-e/icon"} << QStringList{"data/images/zz-e"};
    QTest::newRow("no bare directory")
        << QStringList{"picture:data/images/zz-e/icon:png:16x16", "picture:data/images/zz-g/a/icon:gif:8x8"}
        << QStringList{"data/images/zz-e/icon", "data/images/zz-g/a/icon"}
        << QStringList{"data/images/zz-e", "data/images/zz-g", "data/images/zz-g/a"};
    QTest::newRow("a picture, then a directory of its name")
        << QStringList{"picture:data/images/zz-h/icon:png:16x16", "picture:data/images/zz-h/icon/large:gif:8x8",
                       "dir:data/images/zz-h/icon/empty"}
        << QStringList{"data/images/zz-h/icon/large"} << QStringList{"data/images/zz-h", "data/images/zz-h/icon"};
}

// Where there is no picture directory yet, the archive's goes in place
// whole: with its pictures, which its list names, and without a directory
// that holds none.
void TestAppDataUnpack::firstPictureDirectory()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, dirs);
    QVERIFY(QDir(m_root->appDir() + QStringLiteral("/data")).removeRecursively());
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, entries));
    QByteArray output;
    QVERIFY2(unpack(archive, &output) == 0, output.constData());
    QCOMPARE(pictureFiles(m_root->appDir()), pictures);
    QCOMPARE(pictureDirs(m_root->appDir()), dirs);
    QCOMPARE(sorted(listedIn(m_root->appDir() + QStringLiteral("/imgfiles.txt"))), pictures);
}

void TestAppDataUnpack::upgradeFromOneList_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::newRow("database archive first") << QStringList{"varerevuvadbs.tar.gz", "images.tar.gz"};
    QTest::newRow("picture archive first") << QStringList{"images.tar.gz", "varerevuvadbs.tar.gz"};
}

// An application directory of the version that kept one list of the
// pictures of both kinds ("imgfiles.txt" alone): the first archive of
// either kind takes nothing the client shows away, and once one of each has
// come only theirs are left.
void TestAppDataUnpack::upgradeFromOneList()
{
    QFETCH(QStringList, order);
    const QStringList old = picturesOfVersion(1) << QStringLiteral("data/images/zz-db/old");
    QVERIFY(makeArchive(QStringLiteral("old.tar.gz"), pictureEntries(old)));
    QCOMPARE(unpack(QStringLiteral("old.tar.gz")), 0);
    QVERIFY(QFile::remove(m_root->appDir() + "/old.tar.gz"));
    QFile::remove(m_root->appDir() + "/dbimgfiles.txt");
    QByteArray list;
    for (const QString &picture : sorted(old))
        list += picture.toUtf8() + '\0';
    QVERIFY(m_root->writeFile("/app/imgfiles.txt", list));
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(old));

    const QString newShot = QStringLiteral("data/images/zz-db/new");
    QVERIFY(makeArchive(order.at(0), order.at(0) == QLatin1String("images.tar.gz")
                                         ? pictureEntries(picturesOfVersion(2))
                                         : QStringList{"picture:" + newShot + ":png:16x16"}));
    QCOMPARE(unpack(order.at(0)), 0);
    const QStringList first = pictureFiles(m_root->appDir());
    QVERIFY2(containsAll(first, old), qPrintable(first.join(' ')));

    QVERIFY(makeArchive(order.at(1), order.at(1) == QLatin1String("images.tar.gz")
                                         ? pictureEntries(picturesOfVersion(2))
                                         : QStringList{"picture:" + newShot + ":png:16x16"}));
    QCOMPARE(unpack(order.at(1)), 0);
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(picturesOfVersion(2) << newShot));
}

void TestAppDataUnpack::laterMemberWins_data()
{
    // Two picture archives unpacked in turn (the second may be empty), the
    // pictures in place afterwards, and one of them that must be the GIF of
    // the later member ("" for none).
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QString>("gif");
    const QString kept = QStringLiteral("data/images/zz-a/icon"); // the database archive's
    QTest::newRow("a picture becomes a directory")
        << QStringList{"picture:data/images/zz-f/icon:png:16x16"}
        << QStringList{"picture:data/images/zz-f/icon/large:gif:8x8"}
        << QStringList{"data/images/zz-f/icon/large", kept} << "data/images/zz-f/icon/large";
    QTest::newRow("a directory becomes a picture")
        << QStringList{"picture:data/images/zz-g/icon/large:png:16x16", "picture:data/images/zz-g/icon/small:png:8x8"}
        << QStringList{"picture:data/images/zz-g/icon:gif:8x8"}
        << QStringList{"data/images/zz-g/icon", kept} << "data/images/zz-g/icon";
    QTest::newRow("one member twice")
        << QStringList{"picture:data/images/zz-d/icon:png:16x16", "picture:data/images/zz-d/icon:gif:8x8"}
        << QStringList() << QStringList{"data/images/zz-d/icon", kept} << "data/images/zz-d/icon";
    QTest::newRow("a picture, then a directory of its name")
        << QStringList{"picture:data/images/zz-e/icon:png:16x16", "picture:data/images/zz-e/icon/large:gif:8x8"}
        << QStringList() << QStringList{"data/images/zz-e/icon/large", kept} << "data/images/zz-e/icon/large";
    QTest::newRow("a directory, then a picture of its name")
        << QStringList{"picture:data/images/zz-h/icon/large:png:16x16", "dir:data/images/zz-h/icon/empty",
                       "picture:data/images/zz-h/icon:gif:8x8"}
        << QStringList() << QStringList{"data/images/zz-h/icon", kept} << "data/images/zz-h/icon";
    QTest::newRow("a picture, then an archive with an empty directory of its name")
        << QStringList{"picture:data/images/zz-m/icon:png:16x16", "picture:data/images/zz-m/other:png:16x16"}
        << QStringList{"dir:data/images/zz-m/icon", "picture:data/images/zz-m/other:gif:8x8"}
        << QStringList{"data/images/zz-m/other", kept} << "data/images/zz-m/other";
    // The picture in place comes again, unchanged, but a later member
    // takes its place.
    QTest::newRow("a picture unchanged, then a directory of its name")
        << QStringList{"picture:data/images/zz-n/icon:png:16x16"}
        << QStringList{"picture:data/images/zz-n/icon:png:16x16", "picture:data/images/zz-n/icon/large:gif:8x8"}
        << QStringList{"data/images/zz-n/icon/large", kept} << "data/images/zz-n/icon/large";
    QTest::newRow("a picture unchanged, then a picture in the place of its directory")
        << QStringList{"picture:data/images/zz-o/icon/large:png:16x16"}
        << QStringList{"picture:data/images/zz-o/icon/large:png:16x16", "picture:data/images/zz-o/icon:gif:8x8"}
        << QStringList{"data/images/zz-o/icon", kept} << "data/images/zz-o/icon";
    QTest::newRow("a picture, then a directory member of its name")
        << QStringList{"picture:data/images/zz-k/icon:png:16x16", "dir:data/images/zz-k/icon",
                       "picture:data/images/zz-k/other:gif:8x8"}
        << QStringList() << QStringList{"data/images/zz-k/other", kept} << "data/images/zz-k/other";
}

// A picture archive that turns a picture into a directory or back, or names
// a path twice, is put in place with the later member: refusing or failing
// it would keep the new pictures out on every cycle.
void TestAppDataUnpack::laterMemberWins()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, pictures);
    QFETCH(QString, gif);
    const QString archive = QStringLiteral("images.tar.gz");
    for (const QStringList &entries : {first, second}) {
        if (entries.isEmpty())
            continue;
        QVERIFY(makeArchive(archive, entries));
        QByteArray output;
        QVERIFY2(unpack(archive, &output) == 0, output.constData());
    }
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(pictures));
    QStringList listed = pictures;
    listed.removeAll(QStringLiteral("data/images/zz-a/icon")); // the database archive's
    QCOMPARE(sorted(listedIn(m_root->appDir() + QStringLiteral("/imgfiles.txt"))), sorted(listed));
    QFile picture(m_root->appDir() + QLatin1Char('/') + gif);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QVERIFY(picture.read(6) == "GIF89a");
    QCOMPARE(QDir(m_root->appDir()).entryList({".unpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

void TestAppDataUnpack::crashLeavesOneVersion_data()
{
    // Version 2 of the picture archive puts its pictures in place in two
    // renames (the directory it shares with version 1 swapped with the one
    // in place, a new directory; its picture of the database archive's path
    // and bytes stays as it is), names them in the list, then removes the two
    // of version 1 it does not hold. Of a database archive, whose pictures alone are in place, the
    // picture directory is swapped in one rename.
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("crashAt");
    QTest::addColumn<int>("complete"); // the version whose pictures are all there
    const QString pictures = QStringLiteral("images.tar.gz");
    const QString databases = QStringLiteral("varerevuvadbs.tar.gz");
    QTest::newRow("before the first rename") << pictures << QByteArray("rename:0") << 1;
    QTest::newRow("before the last rename") << pictures << QByteArray("rename:1") << 1;
    QTest::newRow("before the list names the new pictures") << pictures << QByteArray("list:0") << 1;
    QTest::newRow("before the first removal") << pictures << QByteArray("remove:0") << 2;
    QTest::newRow("before the last removal") << pictures << QByteArray("remove:1") << 2;
    QTest::newRow("database archive, before its pictures go in place") << databases << QByteArray("rename:0") << 1;
    QTest::newRow("database archive, before its list names them") << databases << QByteArray("list:0") << 1;
    QTest::newRow("database archive, before the last removal") << databases << QByteArray("remove:1") << 2;
}

// A run killed at any step leaves the pictures of one version complete and
// nothing but pictures of the two; the next run starts by removing the
// others, and leaves only its own.
void TestAppDataUnpack::crashLeavesOneVersion()
{
    QFETCH(QString, archive);
    QFETCH(QByteArray, crashAt);
    QFETCH(int, complete);
    QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(1))));
    QCOMPARE(unpack(archive), 0);

    QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(2))));
    QCOMPARE(unpack(archive, nullptr, crashAt), -1);
    const QStringList left = pictureFiles(m_root->appDir());
    QVERIFY2(containsAll(left, picturesOfVersion(complete)), qPrintable(left.join(' ')));
    QVERIFY2(containsAll(picturesOfVersion(1) + picturesOfVersion(2), left), qPrintable(left.join(' ')));

    // The next run removes what the killed one left beside the listed
    // pictures first, even when it refuses its own archive.
    QVERIFY(m_root->writeFile("/app/" + archive, "not an archive"));
    QCOMPARE(unpack(archive), 1);
    QStringList wanted = picturesOfVersion(complete);
    wanted.sort();
    QCOMPARE(pictureFiles(m_root->appDir()), wanted);

    QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(3))));
    QCOMPARE(unpack(archive), 0);
    wanted = picturesOfVersion(3);
    wanted.sort();
    QCOMPARE(pictureFiles(m_root->appDir()), wanted);
    QCOMPARE(QDir(m_root->appDir()).entryList({".unpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

namespace {

// The picture entries among an archive's entries, as paths.
QStringList picturesAmong(const QStringList &entries)
{
    QStringList pictures;
    for (const QString &entry : entries)
        if (entry.startsWith(QLatin1String("picture:")))
            pictures << entry.section(QLatin1Char(':'), 1, 1);
    return pictures;
}

} // namespace

QByteArray TestAppDataUnpack::databaseInPlace() const
{
    QFile database(m_root->appDir() + QStringLiteral("/dudodavudevozu2.db"));
    return database.open(QIODevice::ReadOnly) ? database.readAll() : QByteArray();
}

void TestAppDataUnpack::checkListedPictures(const QMap<QByteArray, QStringList> &namedBy)
{
    const QString app = m_root->appDir() + QLatin1Char('/');
    QVERIFY(namedBy.contains(databaseInPlace()));
    const QStringList named = namedBy.value(databaseInPlace());
    const QStringList listed = listedIn(app + "imgfiles.txt") + listedIn(app + "dbimgfiles.txt");
    for (const QString &picture : listed + named)
        QVERIFY2(QFileInfo(app + picture).isFile(),
                 qPrintable(picture + " is no file; in place: " + pictureFiles(app).join(' ')));
}

void TestAppDataUnpack::bothKindsKept_data()
{
    // Three archives unpacked in turn, each a list of its name and its
    // entries; the second is stopped at `stopAt` ("" for not), and leaves
    // out the picture `leftOut` ("" for none) that would remove one of the
    // first.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("third");
    QTest::addColumn<QByteArray>("stopAt");
    QTest::addColumn<QString>("leftOut");
    const QString pictures = QStringLiteral("images.tar.gz");
    const QString databases = QStringLiteral("varerevuvadbs.tar.gz");
    auto picture = [](const QString &path) { return "picture:data/images/" + path + ":png:16x16"; };
    const QStringList appPictures{pictures, picture("app1/icon.png"), picture("app1/shot1.png")};
    const QStringList appPicture{pictures, picture("app1.png")};
    const QStringList databasePicture{databases, "db:dudodavudevozu2.db:v1", picture("db.png")};
    struct Case {
        const char *name;
        QStringList first, second, third;
        QString leftOut;
        QList<QByteArray> stops;
    };
    // A database archive puts its picture in place, names the old and new
    // ones, renames its database, names its picture alone and removes the
    // picture of the one before; a picture archive renames its two pictures
    // and names them.
    const QList<QByteArray> databaseStops{"rename:0", "old-and-new:0", "rename:1", "list:0", "remove:0"};
    const QList<QByteArray> pictureStops{"rename:0", "list:0"};
    const QList<Case> cases{
        {"a database archive's file where a picture archive's directory is", appPictures,
         {databases, "db:dudodavudevozu2.db:v2", picture("app1"), picture("zz-db/new")},
         appPictures + QStringList{picture("zz-p/more")}, "data/images/app1", databaseStops},
        {"a database archive's directory where a picture archive's file is", appPicture,
         {databases, "db:dudodavudevozu2.db:v2", picture("app1.png/x.png"), picture("zz-db/new")},
         appPicture, "data/images/app1.png/x.png", databaseStops},
        {"a picture archive's directory where a database archive's file is", databasePicture,
         {pictures, picture("db.png/x.png"), picture("zz-p/icon"), picture("zz-p/shot")},
         {databases, "db:dudodavudevozu2.db:v3", picture("db.png"), picture("zz-db/new")},
         "data/images/db.png/x.png", pictureStops},
        // The databases in place name the pictures of their archive: a
        // database archive's picture that would remove one of those is
        // left out, as one of the other kind is.
        {"a database archive's file where its earlier directory is",
         {databases, "db:dudodavudevozu2.db:v1", picture("d/a.png")},
         {databases, "db:dudodavudevozu2.db:v2", picture("d"), picture("zz-db/new")}, appPictures,
         "data/images/d", databaseStops},
        {"a database archive's directory where its earlier file is", databasePicture,
         {databases, "db:dudodavudevozu2.db:v2", picture("db.png/x.png"), picture("zz-db/new")},
         appPictures, "data/images/db.png/x.png", databaseStops},
        // A picture of the same path replaces the other kind's; both lists
        // name it.
        {"a picture archive's picture where a database archive's is", databasePicture,
         {pictures, "picture:data/images/db.png:gif:8x8", picture("zz-p/icon")},
         {databases, "db:dudodavudevozu2.db:v3", picture("zz-db/new")}, QString(),
         {"rename:0", "rename:1", "list:0"}},
        // Of one kind, the later picture of a picture archive replaces the
        // earlier: its list first stops naming it.
        {"a picture archive's directory where its earlier file is", appPicture,
         {pictures, picture("app1.png/x.png"), picture("zz-p/icon")}, databasePicture, QString(),
         {"displaced:0", "rename:0", "rename:1", "list:0"}},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s", c.name) << c.first << c.second << c.third << QByteArray() << c.leftOut;
        for (const QByteArray &stop : c.stops)
            QTest::addRow("%s, stopped at %s", c.name, stop.constData())
                << c.first << c.second << c.third << stop << c.leftOut;
    }
}

// Archives of the two kinds whose pictures are in each other's way: neither
// removes a picture the other's list names, and wherever a run stops, every
// picture a list names, and every picture the databases in place name, is a
// file after it and after the next run of the other kind.
void TestAppDataUnpack::bothKindsKept()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, third);
    QFETCH(QByteArray, stopAt);
    QFETCH(QString, leftOut);
    const QString app = m_root->appDir() + QLatin1Char('/');
    QMap<QByteArray, QStringList> namedBy{{m_oldData.value("dudodavudevozu2.db"), {"data/images/zz-a/icon"}}};
    const QList<QStringList> runs{first, second, third};
    for (int i = 0; i < runs.size(); ++i) {
        const QString archive = runs.at(i).first();
        QStringList brought = picturesAmong(runs.at(i));
        brought.removeAll(leftOut);
        QVERIFY(makeArchive(archive, runs.at(i).mid(1)));
        QByteArray output;
        const bool stopped = i == 1 && !stopAt.isEmpty();
        QCOMPARE(unpack(archive, &output, stopped ? stopAt : QByteArray()), stopped ? -1 : 0);
        if (i == 1 && !stopped)
            QVERIFY2(output.contains(leftOut.isEmpty() ? QByteArray("left out")
                                                        : "picture '" + leftOut.toUtf8() + "' left out")
                         == !leftOut.isEmpty(),
                     output.constData());
        // A database in place that none before was is this run's.
        if (!namedBy.contains(databaseInPlace()))
            namedBy.insert(databaseInPlace(), brought);
        checkListedPictures(namedBy);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after run %1").arg(i + 1)));
        QVERIFY2(leftOut.isEmpty() || !pictureFiles(app).contains(leftOut) || i == 2, qPrintable(leftOut));
    }
}

// A picture of the path of one the other kind brought replaces it, without
// a line leaving it out: both lists name it, and it stays while either does.
void TestAppDataUnpack::samePathOfBothKinds()
{
    const QString app = m_root->appDir() + QLatin1Char('/');
    const QString shared = QStringLiteral("data/images/zz-a/icon"); // the database archive's
    auto header = [&] {
        QFile picture(app + shared);
        return picture.open(QIODevice::ReadOnly) ? picture.read(6) : QByteArray();
    };
    QVERIFY(makeArchive(QStringLiteral("images.tar.gz"), {"picture:" + shared + ":gif:8x8"}));
    QByteArray output;
    QCOMPARE(unpack(QStringLiteral("images.tar.gz"), &output), 0);
    QVERIFY2(!output.contains("left out"), output.constData());
    QCOMPARE(header(), QByteArray("GIF89a"));
    QCOMPARE(listedIn(app + "imgfiles.txt"), QStringList{shared});
    QCOMPARE(listedIn(app + "dbimgfiles.txt"), QStringList{shared});

    // The database archive moves on; the picture archive's stays.
    QVERIFY(makeArchive(QStringLiteral("varerevuvadbs.tar.gz"),
                        {"db:dudodavudevozu2.db:v2", "picture:data/images/zz-db/new:png:16x16"}));
    QCOMPARE(unpack(QStringLiteral("varerevuvadbs.tar.gz")), 0);
    QCOMPARE(header(), QByteArray("GIF89a"));

    // So does the picture archive; nothing names it any more.
    QVERIFY(makeArchive(QStringLiteral("images.tar.gz"), pictureEntries({"data/images/zz-p/icon"})));
    QCOMPARE(unpack(QStringLiteral("images.tar.gz")), 0);
    QCOMPARE(pictureFiles(app), QStringList({"data/images/zz-db/new", "data/images/zz-p/icon"}));
}

void TestAppDataUnpack::damagedList_data()
{
    // A list of the pictures in place that is cut short, and an archive
    // bringing one picture, which is left out when it would remove one.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("brought");
    QTest::addColumn<bool>("leftOut");
    const QString databases = QStringLiteral("varerevuvadbs.tar.gz");
    QTest::newRow("picture list, then a database archive")
        << "imgfiles.txt" << databases << "data/images/zz-new/icon" << false;
    QTest::newRow("database list, then a picture archive")
        << "dbimgfiles.txt" << "images.tar.gz" << "data/images/zz-new/icon" << false;
    QTest::newRow("picture list, then a database archive in the way of a picture in place")
        << "imgfiles.txt" << databases << "data/images/zz-b/p1/x" << true;
}

// A list that does not end as the script writes it may name fewer pictures
// than are in place: while it stays, no picture goes, none of those in place
// that the other list does not name is replaced, and the run says so.
void TestAppDataUnpack::damagedList()
{
    QFETCH(QString, list);
    QFETCH(QString, archive);
    QFETCH(QString, brought);
    QFETCH(bool, leftOut);
    const QStringList inPlace = sorted(picturesOfVersion(1) << QStringLiteral("data/images/zz-a/icon"));
    for (const QString &picture : inPlace)
        QVERIFY(m_root->writeFile("/app/" + picture, "placed before"));
    QVERIFY(m_root->writeFile("/app/" + list, inPlace.join(QLatin1Char('\0')).toUtf8()));
    QVERIFY(makeArchive(archive, pictureEntries({brought})));
    QByteArray output;
    QCOMPARE(unpack(archive, &output), 0);
    QCOMPARE(pictureFiles(m_root->appDir()), sorted(inPlace + (leftOut ? QStringList() : QStringList{brought})));
    QVERIFY2(output.contains(list.toUtf8() + " is damaged; no picture removed"), output.constData());
    QCOMPARE(output.contains("picture '" + brought.toUtf8() + "' left out"), leftOut);
}

void TestAppDataUnpack::isolatedPython_data()
{
    QTest::addColumn<QString>("where"); // "cwd", "PYTHONPATH" or "app"
    QTest::newRow("a module of a standard name in the working directory") << "cwd";
    QTest::newRow("a module of a standard name on PYTHONPATH") << "PYTHONPATH";
    QTest::newRow("a module of a standard name beside the program") << "app";
}

// The installed script runs its program isolated: what is in the directory
// it runs in (as the service runs it, root's), beside it or on a path of the
// environment is never imported.
void TestAppDataUnpack::isolatedPython()
{
    QFETCH(QString, where);
    m_asInstalled = true;
    const QString inRoot = where == QLatin1String("app") ? QStringLiteral("/app") : QStringLiteral("/cwd");
    const QString dir = m_root->path(inRoot);
    QVERIFY(m_root->writeFile(inRoot + "/tarfile.py",
                              "open(__file__ + '.imported', 'w').close()\nraise SystemExit(3)\n"));
    QVERIFY(makeArchive(QStringLiteral("images.tar.gz"), pictureEntries({"data/images/zz-b/icon"})));
    if (where == QLatin1String("PYTHONPATH"))
        qputenv("PYTHONPATH", dir.toUtf8());
    else if (where == QLatin1String("cwd"))
        m_workingDirectory = dir;
    QByteArray output;
    const int code = unpack(QStringLiteral("images.tar.gz"), &output);
    qunsetenv("PYTHONPATH");
    QVERIFY2(code == 0, output.constData());
    QVERIFY(!QFile::exists(dir + "/tarfile.py.imported"));
}

void TestAppDataUnpack::damagedStream_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("logged");
    QTest::newRow("gzip turning to garbage") << "--damaged" << "refused: damaged gzip stream: ";
    // The test's address space bound is far below what these ask for.
    QTest::newRow("xz declaring a 1.5 GiB dictionary")
        << "--xz=1610612736" << "refused: xz stream: Memory usage limit";
    QTest::newRow("xz declaring a 4 GiB dictionary")
        << "--xz=4294967295" << "refused: xz stream: Memory usage limit";
}

// A stream the unpacker cannot decode, or only with more memory than it
// allows itself, refuses the archive with one line saying why.
void TestAppDataUnpack::damagedStream()
{
    QFETCH(QString, option);
    QFETCH(QString, logged);
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, {option, "picture:data/images/zz-b/icon:png:16x16",
                                  "file:data/images/zz-c/icon:" + QString(100000, QLatin1Char('a')),
                                  "picture:data/images/zz-d/icon:png:16x16"}));
    const Snapshot before = snapshot(m_root->appDir(), archive);
    QByteArray output;
    QCOMPARE(unpack(archive, &output), 1);
    QCOMPARE(snapshot(m_root->appDir(), archive), before);
    QVERIFY2(!output.trimmed().contains('\n'), output.constData());
    QVERIFY2(output.startsWith("app_data_unpack: images.tar.gz " + logged.toUtf8()), output.constData());
}

void TestAppDataUnpack::unchangedPicturesStay_data()
{
    // The second picture archive, after one of two one-picture directories
    // and a three-picture one; the pictures that stay untouched, and those
    // written anew (their bytes are the second archive's).
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("untouched");
    QTest::addColumn<QStringList>("written");
    const QStringList first = unchangedFirst();
    auto with = [&](const QString &path, const QString &spec) {
        QStringList entries = unchangedFirstEntries();
        entries.replaceInStrings(QRegularExpression("^picture:" + path + ":.*"), "picture:" + path + ":" + spec);
        return entries;
    };
    auto except = [&](const QStringList &paths) {
        QStringList rest = first;
        for (const QString &p : paths)
            rest.removeAll(p);
        return rest;
    };
    QTest::newRow("the same archive again") << QStringList{"dir:data/images/zz-r"} + unchangedFirstEntries()
                                            << first << QStringList();
    QTest::newRow("a picture of a three-picture directory, same size, other bytes")
        << with("data/images/zz-r/shot1", "png:16x17") << except({"data/images/zz-r/shot1"})
        << QStringList{"data/images/zz-r/shot1"};
    QTest::newRow("a one-picture directory's picture, another size")
        << with("data/images/zz-p/icon", "gif:8x8") << except({"data/images/zz-p/icon"})
        << QStringList{"data/images/zz-p/icon"};
    // A picture the archive's stream hands out in several pieces.
    QTest::newRow("a large picture, its last byte changed")
        << with("data/images/zz-r/shot2", "png:16x16:300000:b") << except({"data/images/zz-r/shot2"})
        << QStringList{"data/images/zz-r/shot2"};
    QTest::newRow("a picture more beside unchanged ones")
        << unchangedFirstEntries() + pictureEntries({"data/images/zz-r/shot3"}) << first
        << QStringList{"data/images/zz-r/shot3"};
}

// A picture of the same path and bytes as the one in place is neither
// written again nor replaced: a catalogue update costs what changed.
void TestAppDataUnpack::unchangedPicturesStay()
{
    QFETCH(QStringList, second);
    QFETCH(QStringList, untouched);
    QFETCH(QStringList, written);
    const QString app = m_root->appDir() + QLatin1Char('/');
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, unchangedFirstEntries()));
    QCOMPARE(unpack(archive), 0);
    // Stamps that the same second cannot hide.
    QMap<QString, FileStamp> before;
    for (const QString &picture : pictureFiles(app)) {
        const utimbuf old{1000000000, 1000000000};
        QVERIFY(::utime(QFile::encodeName(app + picture).constData(), &old) == 0);
        before.insert(picture, stampOf(app + picture));
    }

    QVERIFY(makeArchive(archive, second));
    const QString copy = m_root->path("/second");
    QVERIFY(QDir().mkpath(copy));
    QCOMPARE(TestEnv::run(QStringLiteral("tar"), {"-xzf", app + archive, "-C", copy}), 0);
    QByteArray output;
    QVERIFY2(unpack(archive, &output) == 0, output.constData());

    for (const QString &picture : untouched)
        QVERIFY2(stampOf(app + picture) == before.value(picture), qPrintable(picture));
    for (const QString &picture : written) {
        QVERIFY2(!(stampOf(app + picture) == before.value(picture)), qPrintable(picture));
        QVERIFY(stampOf(app + picture).mtimeNs > 1000000000LL * 1000000000);
    }
    // Every picture holds the second archive's bytes.
    const Snapshot placed = snapshot(app + "data/images");
    for (auto it = placed.cbegin(); it != placed.cend(); ++it)
        if (it.key() != QLatin1String("zz-a/icon"))
            QVERIFY2(it.value() == snapshot(copy + "/data/images").value(it.key()), qPrintable(it.key()));
    const QStringList brought = sorted(untouched + written);
    QCOMPARE(sorted(listedIn(app + "imgfiles.txt")), brought);
    QCOMPARE(pictureFiles(app), sorted(brought + QStringList{"data/images/zz-a/icon"}));
}

// A run stopped while it removes what its new pictures replaced has put
// them in place and said so: the lists name files, and the next run removes
// what is left, reporting it.
void TestAppDataUnpack::stopDuringRemoval()
{
    const QString app = m_root->appDir() + QLatin1Char('/');
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(1))));
    QCOMPARE(unpack(archive), 0);
    QVERIFY(makeArchive(archive, pictureEntries(picturesOfVersion(2))));
    QByteArray report;
    QCOMPARE(unpack(archive, nullptr, "removal:0", 60000, &report), -1);
    QVERIFY2(report.contains("\napp_data_unpack: placed\napp_data_unpack: progress: removal 0\n"),
             report.constData());
    QCOMPARE(sorted(listedIn(app + "imgfiles.txt")), sorted(picturesOfVersion(2)));
    QCOMPARE(pictureFiles(app), sorted(picturesOfVersion(2) << QStringLiteral("data/images/zz-a/icon")));
    QCOMPARE(QDir(app).entryList({".unpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 1);

    QCOMPARE(unpack(archive, nullptr, QByteArray(), 60000, &report), 0);
    QVERIFY2(QRegularExpression("\napp_data_unpack: progress: leftovers [1-9][0-9]*\n")
                 .match(QString::fromLatin1(report)).hasMatch(),
             report.constData());
    QCOMPARE(QDir(app).entryList({".unpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
    QCOMPARE(pictureFiles(app), sorted(picturesOfVersion(2) << QStringLiteral("data/images/zz-a/icon")));
}

void TestAppDataUnpack::namesLikeReportLines_data()
{
    // A picture archive of one member whose name holds report lines, and
    // whether it is accepted.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("refused, at the top")
        << "file:app_data_unpack%3A placed%0Aapp_data_unpack%3A members%3A 7%0A:x" << false;
    QTest::newRow("accepted") << "picture:data/images/zz%0Aapp_data_unpack%3A members%3A 7%0A/icon:png:16x16"
                              << true;
    // In the way of the database archive's picture: a line says so.
    QTest::newRow("left out")
        << "picture:data/images/zz-a/icon/app_data_unpack%3A members%3A 7%0Aapp_data_unpack%3A placed:png:16x16"
        << true;
}

// The report lines are the unpacker's own: no member name reaches them,
// whether the member is refused, put in place or left out (unpack() checks
// that every line is a report line).
void TestAppDataUnpack::namesLikeReportLines()
{
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    const QString archive = QStringLiteral("images.tar.gz");
    QVERIFY(makeArchive(archive, {entry}));
    QByteArray report;
    QCOMPARE(unpack(archive, nullptr, QByteArray(), 60000, &report), accepted ? 0 : 1);
    // The header pass refuses a name outside the picture directory.
    QCOMPARE(report.count("app_data_unpack: members: "), accepted ? 1 : 0);
    QVERIFY2(!accepted || report.contains("app_data_unpack: members: 1\n"), report.constData());
}

ZZ_TEST_GUILESS_MAIN(TestAppDataUnpack)
#include "TestAppDataUnpack.moc"
