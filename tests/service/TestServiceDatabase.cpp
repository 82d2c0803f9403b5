/*
 * Checks that opening the service's databases creates the tables of the schema, copes with a data
 * directory that is missing or blocked, and picks up files replaced on disk. Test functions build
 * a temporary application directory, call reopenDatabases, then look at the resulting files
 * through a separate SQLite connection, so what is compared is what reached the disk. The registry
 * of connections is shared by the whole process, which is why a function has to reopen it after
 * making its own directory and before reading anything.
 */
#include "client/database/isoftwaredao.h"
#include "client/database/schema.h"
#include "service/servicedatabase.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Paths are relative to the application directory. A connection name not listed here gives an
// empty suffix, so the path would be the directory itself, which SQLite cannot open, and the
// comparison of the table's SQL fails.
const QMap<QString, QString> kFileOf = {
    {"db_connection", "/dudodavudevozu.db"},
    {"db2_connection", "/dudodavudevozu2.db"},
    {"db3_connection", "/dudodavudevozu3.db"},
    {"searchlog_connection", "/data/searchlog.db"},
    {"comment_connection", "/data/comment.db"},
    {"offline_comment_connection", "/data/offlineappcomment.db"},
    {"drv_connection", "/drivecenter.db"},
    {"drv2_connection", "/drivecenter2.db"}};

// Runs `work` on a private connection to `file` and returns the first
// column of every row of `select`.
QStringList query(const QString &file, const QString &select, const QStringList &before = {})
{
    // Stays empty when the file does not open or a statement fails, so callers see the same result
    // as for no rows.
    QStringList out;
    {
        // The inner block ends the life of the handle and the query before removeDatabase; Qt
        // warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            for (const QString &s : before)
                q.exec(s);
            q.exec(select);
            while (q.next())
                out << q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return out;
}

// What SQLite keeps of a statement run with IF NOT EXISTS.
QString storedForm(QString ddl)
{
    // "CREATE TABLE IF NOT EXISTS t (a int);" becomes "CREATE TABLE t (a int)". The match is exact
    // in case and spacing.
    ddl.replace(QLatin1String("CREATE TABLE IF NOT EXISTS "), QLatin1String("CREATE TABLE "));
    if (ddl.endsWith(QLatin1Char(';')))
        ddl.chop(1);
    return ddl;
}

} // namespace

class TestServiceDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "2000"); }

    // Each function has its own application directory; the registry is
    // pointed at it with reopenDatabases, as after new data.
    void emptyDirectoryGetsEveryTable()
    {
        TestEnv::TempRoot root;
        QVERIFY(QDir().mkpath(root.appDir() + "/data"));
        QVERIFY(reopenDatabases());
        // Fixes the count first, so the loop below cannot pass by having nothing to go through.
        QCOMPARE(Schema::tables().size(), 9);
        for (const Schema::TableDefinition &t : Schema::tables()) {
            const QString file = root.appDir() + kFileOf.value(t.connection);
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(query(file, "select sql from sqlite_master where type='table' and name='" + t.table + "'"),
                     QStringList{storedForm(t.ddl)});
        }
        QCOMPARE(query(root.appDir() + "/dudodavudevozu2.db", "pragma table_info(isoftware)").size(), 34);

        // Again over existing files: tables and rows stay as they are.
        query(root.appDir() + "/dudodavudevozu.db", "select 1",
              {"insert into vam_setup values (1)"});
        QVERIFY(createTables());
        QCOMPARE(query(root.appDir() + "/dudodavudevozu.db", "select autocheck from vam_setup"),
                 QStringList{"1"});
    }

    // A missing data directory is made, readable by every user whatever the
    // umask; one that cannot be made stops the start with nothing created.
    void missingDataDirectory_data()
    {
        QTest::addColumn<bool>("blockedByFile");
        QTest::newRow("missing") << false;
        QTest::newRow("a file in its place") << true;
    }
    void missingDataDirectory()
    {
        QFETCH(bool, blockedByFile);
        TestEnv::TempRoot root;
        const QString data = root.appDir() + "/data";
        if (blockedByFile) {
            QFile file(data);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // With this mask a plain mkdir would leave 0700 instead of 0755. The old mask is put back
        // before the first check, since a failing check returns from the function at once.
        const mode_t oldMask = ::umask(077);
        const bool created = reopenDatabases();
        ::umask(oldMask);
        QCOMPARE(created, !blockedByFile);
        // Opening a missing file with SQLite can create it, so the test looks for tables, not for
        // the file.
        const QStringList tables = query(root.appDir() + "/dudodavudevozu.db",
                                         "select name from sqlite_master where type='table'");
        if (blockedByFile) {
            QVERIFY(tables.isEmpty());
            QVERIFY(QFileInfo(data).isFile());
            return;
        }
        QVERIFY(!tables.isEmpty());
        QVERIFY(QFileInfo(data).isDir());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(data).constData(), &info), 0);
        // The mask 07777 drops the file type bits and keeps the permission and special bits.
        QCOMPARE(info.st_mode & 07777, mode_t(0755));
        QVERIFY(QFile::exists(data + "/searchlog.db"));
    }

    void reopenReadsReplacedFiles()
    {
        TestEnv::TempRoot root;
        QVERIFY(QDir().mkpath(root.appDir() + "/data"));
        QVERIFY(reopenDatabases());
        const QString catalogue = root.appDir() + "/dudodavudevozu2.db";
        const QString insert = "insert into isoftware (software, id, title, size, status, presenter, auditor,"
                               " verified, method, cversion) values ('pkg', 1, 't', 1, 1, 'p', 'a', 1, 1, '%1')";
        query(catalogue, "select 1", {insert.arg("1.0")});
        ISoftwareModel row;
        // The same row object is read again after the swap; a read that changed nothing would
        // leave "1.0" in it and fail there.
        ISoftwareDao().getSoftware(row, "pkg");
        QCOMPARE(row.cversion, QStringLiteral("1.0"));

        // New data: a catalogue with another version, a driver catalogue without its table.
        const QString fresh = root.appDir() + "/new.db";
        query(fresh, "select 1", {QString::fromLatin1(Schema::kCatalogue), insert.arg("2.0")});
        // QFile::rename does not overwrite, so the old catalogue has to go first. A connection
        // opened earlier would still refer to the removed file.
        QVERIFY(QFile::remove(catalogue) && QFile::rename(fresh, catalogue));
        QVERIFY(QFile::remove(root.appDir() + "/drivecenter2.db"));
        QFile empty(root.appDir() + "/drivecenter2.db");
        // SQLite takes a file of zero bytes as a database without tables, so drive_info can come
        // from the reopening alone.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();

        QVERIFY(reopenDatabases());
        ISoftwareDao().getSoftware(row, "pkg");
        QCOMPARE(row.cversion, QStringLiteral("2.0"));
        QCOMPARE(query(root.appDir() + "/drivecenter2.db",
                       "select name from sqlite_master where type='table'"),
                 QStringList{"drive_info"});
    }
};

ZZ_TEST_GUILESS_MAIN(TestServiceDatabase)
#include "TestServiceDatabase.moc"
