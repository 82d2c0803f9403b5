/*
 * Checks the SQLite files, tables and columns that the schema code creates, that a second run
 * leaves schema and rows alone, and that a connection that cannot be opened makes the result
 * false. Before each test init() puts a fresh temporary root in place and empties Qt's connection
 * registry, so createAll() works on files of that root only. What was created is then read back
 * from the files through a separate short-lived connection and compared with literal lists. A
 * change to a column's type, default, null rule, key position or order therefore has to be made
 * here as well.
 */
#include "client/database/connection.h"
#include "client/database/schema.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>
#include <QSqlQuery>

#include <memory>

namespace {

// The files of the application directory and their tables.
const QList<QPair<QString, QStringList>> kFiles = {
    {"/dudodavudevozu.db", {"vam_installed_software", "vam_setup"}},
    {"/dudodavudevozu2.db", {"isoftware"}},
    {"/dudodavudevozu3.db", {"vam_software_category"}},
    {"/data/searchlog.db", {"vam_searchlog"}},
    {"/data/comment.db", {"vam_commentstatus"}},
    {"/data/offlineappcomment.db", {"offlineappcomment"}},
    {"/drivecenter.db", {"vam_installed_drive"}},
    {"/drivecenter2.db", {"drive_info"}},
};

// Reads a file through a connection of its own.
template <typename F>
void withFile(const QString &file, F work)
{
    {
        // The handle lives in a block of its own because removeDatabase() needs every QSqlDatabase
        // copy and query of the connection to be gone first. The connection name is fixed, so
        // calls must not be nested: a second addDatabase() with the same name would replace the
        // first connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("probe"));
        db.setDatabaseName(file);
        // If the file cannot be opened, the work is skipped without a test failure, and callers
        // are left with the values they started from, such as an empty list.
        if (db.open())
            work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
}

// Returns the names in SQLite's order by name. The table sqlite_sequence is left out because
// SQLite adds it by itself once a table uses autoincrement.
QStringList tablesIn(const QString &file)
{
    QStringList names;
    withFile(file, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.exec("select name from sqlite_master where type = 'table'"
               " and name <> 'sqlite_sequence' order by name");
        while (q.next())
            names << q.value(0).toString();
    });
    return names;
}

// One line per column: name|declared type|notnull|default|pk ("-": no default).
// Types are compared in lower case: SQLite reports a plain "integer" as
// "INTEGER".
QStringList columnsOf(const QString &file, const QString &table)
{
    QStringList columns;
    withFile(file, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("pragma table_info(%1)").arg(table));
        while (q.next()) {
            // A column without a default clause gives SQL null and becomes "-", while an explicit
            // "default NULL" gives the text NULL. Text defaults keep their quotes, as in '0.0'.
            const QVariant dflt = q.value(4);
            columns << QStringList{q.value(1).toString(), q.value(2).toString().toLower(),
                                   q.value(3).toString(),
                                   dflt.isNull() ? QStringLiteral("-") : dflt.toString(),
                                   q.value(5).toString()}
                           .join('|');
        }
    });
    return columns;
}

// Returns the stored create statement of each schema entry. Indexes that SQLite makes for keys
// have no statement and show up as empty strings, so their number is compared too.
QStringList schemaSql(const QString &file)
{
    QStringList sql;
    withFile(file, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.exec("select sql from sqlite_master order by name");
        while (q.next())
            sql << q.value(0).toString();
    });
    return sql;
}

// Opens the connections that hold tables and creates what is missing.
bool createAll()
{
    // The result of opening is not checked here: a connection that failed to open goes into the
    // list as well, and createMissingTables() has to report it.
    QList<QSqlDatabase> open;
    for (const QString &name : Schema::connectionNames())
        open << openConnection(name);
    const bool ok = Schema::createMissingTables(open);
    // The connections are closed whether or not the creation worked, so the tests read the files
    // with none of these still in use.
    for (const QSqlDatabase &db : qAsConst(open))
        closeConnection(db);
    return ok;
}

// The 15 leading columns that both driver tables share.
const QStringList kDriverColumns = {
    "id|bigint(20)|1|-|1",
    "category_id|bigint(20)|1|-|0",
    "drive_name|varchar(100)|1|-|0",
    "package_name|varchar(100)|1|-|0",
    "dversion|varchar(100)|0|-|0",
    "size|bigint(20)|0|-|0",
    "model|varchar(100)|0|-|0",
    "star|bigint(4)|0|0|0",
    "company|varchar(100)|0|-|0",
    "pril|varchar(20)|0|-|0",
    "descript|varchar(2000)|0|-|0",
    "create_date|datetime|0|-|0",
    "auth_date|datetime|0|-|0",
    "cert_no|varchar(30)|0|-|0",
    "totalDownloadedCount|bigint(20)|0|0|0",
};

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so every table listed in
// columns_data() is checked in a newly created root.
class TestSchema : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyFileHasItsTables();
    void columns_data();
    void columns();
    void secondCreationChangesNothing();
    void connectionThatIsNotOpenIsReported();
    void dbinitToolCreatesEverything();

private:
    void resetRegistry();
    std::unique_ptr<TestEnv::TempRoot> m_root;
};

// Closes and removes all registered connections, then clears the registered flag, so that the
// state kept beside the registry does not outlive the connections it refers to.
void TestSchema::resetRegistry()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        // The argument false fetches the connection without opening it. The handle is a temporary
        // that is gone at the end of this statement, as the removal on the next line requires.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    thisFileDbState().registered = false;
}

void TestSchema::init()
{
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(m_root->isValid());
    // SQLite creates a missing file but not a missing directory, and three of the files lie in
    // this one.
    QVERIFY(QDir().mkpath(m_root->appDir() + "/data"));
    resetRegistry();
}

void TestSchema::cleanup()
{
    // The connections go first, since their files lie under the root that is released next.
    resetRegistry();
    m_root.reset();
}

void TestSchema::everyFileHasItsTables()
{
    QVERIFY(createAll());
    for (const auto &f : kFiles) {
        const QString path = m_root->appDir() + f.first;
        // This check has to come before tablesIn(), because opening a missing file with SQLite
        // would create it.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QStringList expected = f.second;
        expected.sort();
        QCOMPARE(tablesIn(path), expected);
    }
    // Of the eight files, three lie in the data directory and are not counted here, as entryList()
    // does not descend. The exact number also catches any additional file left beside the five.
    QCOMPARE(QDir(m_root->appDir()).entryList(QDir::Files).size(), 5);
}

// One row per table, nine in all. The columns stand in the order of their declaration, and the
// shared driver columns come before those of a single table.
void TestSchema::columns_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("vam_installed_software")
        << "/dudodavudevozu.db" << "vam_installed_software"
        << QStringList{"packageName|varchar(100)|1|-|1",
                       "softwareid|bigint|1|-|0",
                       "title|varchar(100)|1|-|0",
                       "cv|varchar(50)|1|-|0",
                       "installedtime|date|1|-|0",
                       "ignored|smallint|0|-|0",
                       "iv|varchar(50)|0|-|0",
                       "nv|varchar(50)|0|-|0",
                       "size|integer|1|-|0",
                       "status|smallint|1|-|0",
                       "lastusedtime|date|0|-|0",
                       "cmd|varchar(200)|0|-|0",
                       "method|smallint|1|-|0",
                       "categoryid|bigint|1|-|0",
                       "sys|smallint|1|-|0",
                       "short_desc|varchar(255)|0|NULL|0",
                       "record|smallint|1|-|0",
                       "en_title|varchar(255)|0|-|0",
                       "en_desc|longtext|0|-|0",
                       "iconPath|varchar(255)|0|-|0"};
    QTest::newRow("vam_setup") << "/dudodavudevozu.db" << "vam_setup"
                               << QStringList{"autocheck|smallint|0|-|0"};
    QTest::newRow("isoftware")
        << "/dudodavudevozu2.db" << "isoftware"
        << QStringList{"software|varchar(100)|1|-|1",
                       "id|bigint(20)|1|-|0",
                       "title|varchar(200)|1|-|0",
                       "size|int(11)|1|-|0",
                       "cversion|varchar(50)|0|NULL|0",
                       "checkedTime|bigint(20)|0|NULL|0",
                       "short_desc|varchar(255)|0|NULL|0",
                       "score|decimal(12,1)|0|'0.0'|0",
                       "ratercount|bigint(20)|0|NULL|0",
                       "status|smallint(6)|1|-|0",
                       "categoryId|bigint(20)|0|NULL|0",
                       "recommend|smallint(6)|0|NULL|0",
                       "presenter|varchar(100)|1|-|0",
                       "auditor|varchar(100)|1|-|0",
                       "verified|smallint(6)|1|-|0",
                       "origin|varchar(100)|0|NULL|0",
                       "downloadedCount|bigint(20)|0|NULL|0",
                       "totalDownloadedCount|bigint(20)|0|NULL|0",
                       "cmd|varchar(200)|0|NULL|0",
                       "method|smallint(6)|1|-|0",
                       "prevDownloadedCount|bigint(20)|0|NULL|0",
                       "totalUninstalledCount|bigint(20)|0|NULL|0",
                       "isSys|smallint(6)|1|'0'|0",
                       "isLocalSource|smallint(6)|1|'0'|0",
                       "presentercomment|varchar(5000)|0|NULL|0",
                       "archiveurl|varchar(256)|0|NULL|0",
                       "component|varchar(128)|0|NULL|0",
                       "company|varchar(128)|0|NULL|0",
                       "author|varchar(128)|0|NULL|0",
                       "homepage|varchar(256)|0|NULL|0",
                       "long_desc|longtext|0|-|0",
                       "en_title|varchar(255)|0|-|0",
                       "en_desc|longtext|0|-|0",
                       "iconPath|varchar(255)|0|-|0"};
    QTest::newRow("vam_software_category")
        << "/dudodavudevozu3.db" << "vam_software_category"
        << QStringList{"id|bigint(20)|1|-|1",
                       "pid|bigint(20)|0|NULL|0",
                       "title|varchar(100)|0|NULL|0",
                       "path|varchar(100)|0|NULL|0",
                       "modifiedtime|bigint(20)|0|NULL|0",
                       "createdtime|bigint(20)|0|NULL|0"};
    QTest::newRow("vam_searchlog")
        << "/data/searchlog.db" << "vam_searchlog"
        << QStringList{"keyword|varchar(100)|0|-|1", "modifiedTimestamp|bigint(20)|1|-|0"};
    // The last field is the position within the primary key, counted from 1, with 0 for other
    // columns. The key here is packageName, usrID, scoreDate, in that order, although scoreDate is
    // declared before usrID.
    QTest::newRow("vam_commentstatus")
        << "/data/comment.db" << "vam_commentstatus"
        << QStringList{"packageName|varchar(200)|1|-|1",
                       "scoreDate|varchar(10)|0|'0'|3",
                       "commentDate|varchar(10)|0|-|0",
                       "usrID|bigint(20)|1|-|2",
                       "scoreValue|int(3)|1|-|0"};
    QTest::newRow("offlineappcomment")
        << "/data/offlineappcomment.db" << "offlineappcomment"
        << QStringList{"commentid|integer|1|-|1",
                       "appuuid|bigint(20)|1|-|0",
                       "userid|bigint(20)|1|-|0",
                       "username|varchar(50)|0|-|0",
                       "commentip|varchar(20)|0|-|0",
                       "commentcontent|varchar(520)|0|-|0",
                       "commentstatus|smallint(6)|1|-|0",
                       "starcount|double(11)|1|-|0",
                       "commenttime|varchar(20)|1|-|0"};
    // The 15 shared columns plus these seven make 22.
    QTest::newRow("vam_installed_drive")
        << "/drivecenter.db" << "vam_installed_drive"
        << kDriverColumns + QStringList{"status|integer(4)|0|3|0",
                                        "cv|varchar(50)|1|-|0",
                                        "installedtime|date|1|-|0",
                                        "ignored|smallint|0|0|0",
                                        "iv|varchar(50)|0|-|0",
                                        "nv|varchar(50)|0|-|0",
                                        "iconPath|varchar(255)|0|-|0"};
    QTest::newRow("drive_info") << "/drivecenter2.db" << "drive_info"
                                << kDriverColumns + QStringList{"iconPath|varchar(255)|0|-|0"};
}

void TestSchema::columns()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    QVERIFY(createAll());
    // The lists are compared as a whole, so a missing, added or moved column fails just like a
    // changed one.
    QCOMPARE(columnsOf(m_root->appDir() + file, table), expected);
}

void TestSchema::secondCreationChangesNothing()
{
    QVERIFY(createAll());
    {
        // The block makes sure that the query and the handle are gone before the files are opened
        // again.
        QSqlDatabase db = openConnection("db_connection");
        QSqlQuery q(db);
        QVERIFY(q.exec("insert into vam_setup values (1)"));
        q.finish();
        closeConnection(db);
    }
    // The create statements are kept per file, to be compared after the second run.
    QMap<QString, QStringList> before;
    for (const auto &f : kFiles)
        before[f.first] = schemaSql(m_root->appDir() + f.first);

    QVERIFY(createAll());
    for (const auto &f : kFiles)
        QCOMPARE(schemaSql(m_root->appDir() + f.first), before.value(f.first));
    // Equal statements alone would not reveal a table that was dropped and made again, so the
    // inserted row has to survive too. The value stays 0 if the file cannot be opened and becomes
    // -1 if the query gives no row.
    int rows = 0;
    withFile(m_root->appDir() + "/dudodavudevozu.db", [&](QSqlDatabase &db) {
        QSqlQuery q("select count(*) from vam_setup", db);
        rows = q.next() ? q.value(0).toInt() : -1;
    });
    QCOMPARE(rows, 1);
}

void TestSchema::connectionThatIsNotOpenIsReported()
{
    // Without the directory the three files in it cannot be opened. One warning is expected for
    // each, and Qt Test fails the test if an announced message does not arrive.
    QVERIFY(QDir(m_root->appDir() + "/data").removeRecursively());
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not open"));
    // Three failed connections make the whole result false, even though the other five files are
    // handled.
    QVERIFY(!createAll());
    // The files that could be opened got their tables all the same.
    QCOMPARE(tablesIn(m_root->appDir() + "/drivecenter.db"), QStringList{"vam_installed_drive"});
    QVERIFY(!QFile::exists(m_root->appDir() + "/data/searchlog.db"));
}

void TestSchema::dbinitToolCreatesEverything()
{
    const QString tool = TestEnv::builtProgram("zuzuzozo-dbinit");
    QVERIFY(!tool.isEmpty());
    // The test does not create this directory itself, it only passes the path to the tool.
    const QString dir = m_root->root() + "/fresh";
    QByteArray out;
    QCOMPARE(TestEnv::run(tool, {dir}, &out), 0);
    for (const auto &f : kFiles) {
        // The tool is expected to print a line per file, with the path relative to the directory,
        // for example "data/comment.db: vam_commentstatus". The tables are joined in the order of
        // kFiles, which is why only a copy is sorted below.
        const QByteArray line =
            (f.first.mid(1) + ": " + f.second.join(' ') + "\n").toUtf8();
        QVERIFY2(out.contains(line), line.constData());
        QStringList expected = f.second;
        expected.sort();
        QCOMPARE(tablesIn(dir + f.first), expected);
    }
    // Called without a directory, the tool has to end with exit code 2.
    QCOMPARE(TestEnv::run(tool, {}), 2);
}

ZZ_TEST_GUILESS_MAIN(TestSchema)
#include "TestSchema.moc"
