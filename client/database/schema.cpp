/*
 * Holds the table and index definitions of the client's local databases and creates what is
 * missing. One list ties every table to the connection it lives on; the set of connection names is
 * derived from that list, and creation matches it against the open connections it is given. Tables
 * are made first and indexes after them. Every statement says "IF NOT EXISTS", so running it again
 * is harmless, but a table already in a store keeps its old columns when a definition here
 * changes.
 */
#include "client/database/schema.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace Schema {

// The package name is the key, so LocalSyncRows::updateApps, which selects by packageName, changes
// at most one row. An insert has to supply every "not null" column, since none of them has a
// default. SQLite ignores the case of column names, so softwareid here and softwareId in a query
// are the same column.
const char kInstalledSoftware[] =
    "CREATE TABLE IF NOT EXISTS vam_installed_software ("
    "packageName varchar(100) primary key not null, "
    "softwareid bigint not null, "
    "title varchar(100) not null, "
    "cv varchar(50) not null, "
    "installedtime date not null, "
    "ignored smallint, "
    "iv varchar(50), "
    "nv varchar(50), "
    "\"size\" integer not null, "
    "status smallint not null, "
    "lastusedtime date, "
    "cmd varchar(200), "
    "method smallint not null, "
    "categoryid bigint not null, "
    "sys smallint not null, "
    "short_desc varchar(255) DEFAULT NULL, "
    "record smallint not null, "
    "en_title varchar(255), "
    "en_desc longtext, "
    "iconPath varchar(255))";

// There is no key, so the table itself does not limit the number of rows.
const char kSetup[] = "CREATE TABLE IF NOT EXISTS vam_setup (autocheck smallint)";

// Keyed by software, the package name, while id is merely required and may repeat. SQLite does not
// enforce the lengths in types such as varchar(255); code that depends on a bound has to check it
// itself, as the sync reads do through TableColumns.
const char kCatalogue[] =
    "CREATE TABLE IF NOT EXISTS isoftware ("
    "software varchar(100) primary key NOT NULL, "
    "id bigint(20) NOT NULL, "
    "title varchar(200) NOT NULL, "
    "size int(11) NOT NULL, "
    "cversion varchar(50) DEFAULT NULL, "
    "checkedTime bigint(20) DEFAULT NULL, "
    "short_desc varchar(255) DEFAULT NULL, "
    "score decimal(12,1) DEFAULT '0.0', "
    "ratercount bigint(20) DEFAULT NULL, "
    "status smallint(6) NOT NULL, "
    "categoryId bigint(20) DEFAULT NULL, "
    "recommend smallint(6) DEFAULT NULL, "
    "presenter varchar(100) NOT NULL, "
    "auditor varchar(100) NOT NULL, "
    "verified smallint(6) NOT NULL, "
    "origin varchar(100) DEFAULT NULL, "
    "downloadedCount bigint(20) DEFAULT NULL, "
    "totalDownloadedCount bigint(20) DEFAULT NULL, "
    "cmd varchar(200) DEFAULT NULL, "
    "method smallint(6) NOT NULL, "
    "prevDownloadedCount bigint(20) DEFAULT NULL, "
    "totalUninstalledCount bigint(20) DEFAULT NULL, "
    "isSys smallint(6) NOT NULL DEFAULT '0', "
    "isLocalSource smallint(6) NOT NULL DEFAULT '0', "
    "presentercomment varchar(5000) DEFAULT NULL, "
    "archiveurl varchar(256) DEFAULT NULL, "
    "component varchar(128) DEFAULT NULL, "
    "company varchar(128) DEFAULT NULL, "
    "author varchar(128) DEFAULT NULL, "
    "homepage varchar(256) DEFAULT NULL, "
    "long_desc longtext, "
    "en_title varchar(255), "
    "en_desc longtext, "
    "iconPath varchar(255))";

// SQLite numbers rows by itself only for a key declared exactly INTEGER. This id is a bigint, so
// an insert must bring its own value or fail on NOT NULL.
const char kSoftwareCategory[] =
    "CREATE TABLE IF NOT EXISTS vam_software_category ("
    "id bigint(20) NOT NULL, "
    "pid bigint(20) DEFAULT NULL, "
    "title varchar(100) DEFAULT NULL, "
    "path varchar(100) DEFAULT NULL, "
    "modifiedtime bigint(20) DEFAULT NULL, "
    "createdtime bigint(20) DEFAULT NULL, "
    "PRIMARY KEY (id))";

// One row per keyword: a plain insert of a keyword already stored fails, so a repeat has to update
// or replace the row.
const char kSearchLog[] =
    "CREATE TABLE IF NOT EXISTS vam_searchlog ("
    "keyword varchar(100) PRIMARY KEY, "
    "modifiedTimestamp bigint(20) NOT NULL)";

// The key spans three columns, so one user can have several rows for a package as long as
// scoreDate differs. Rows inserted without a scoreDate all get '0', and a second one for the same
// package and user then collides.
const char kCommentStatus[] =
    "CREATE TABLE IF NOT EXISTS vam_commentstatus ("
    "packageName varchar(200) NOT NULL, "
    "scoreDate varchar(10) DEFAULT '0', "
    "commentDate varchar(10), "
    "usrID bigint(20) NOT NULL, "
    "scoreValue int(3) NOT NULL, "
    "PRIMARY KEY(packageName,usrID,scoreDate))";

// Column names and types are separated by tabs in this one.
const char kOfflineComment[] =
    "CREATE TABLE IF NOT EXISTS offlineappcomment ("
    "commentid\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "appuuid\tbigint(20) NOT NULL, "
    "userid\tbigint(20) NOT NULL, "
    "username\tvarchar(50), "
    "commentip\tvarchar(20), "
    "commentcontent\tvarchar(520), "
    "commentstatus\tsmallint(6) NOT NULL, "
    "starcount\tdouble(11) NOT NULL, "
    "commenttime\tvarchar(20) NOT NULL)";

// Carries the columns of drive_info plus the installation's own: status, cv, installedtime,
// ignored, iv and nv. The key is id, not package_name, so a package may have several rows;
// LocalSyncRows::readInstalledDrivers reads them newest first into a hash, which leaves the oldest
// one standing.
const char kInstalledDriver[] =
    "CREATE TABLE IF NOT EXISTS vam_installed_drive ("
    "id bigint(20) primary key NOT NULL, "
    "category_id bigint(20) NOT NULL, "
    "drive_name varchar(100) NOT NULL, "
    "package_name varchar(100) NOT NULL, "
    "dversion varchar(100), "
    "`size` bigint(20), "
    "model varchar(100), "
    "star bigint(4) DEFAULT 0, "
    "company varchar(100), "
    "pril varchar(20), "
    "descript varchar(2000), "
    "create_date datetime, "
    "auth_date datetime, "
    "cert_no varchar(30), "
    "totalDownloadedCount bigint(20) DEFAULT 0, "
    "status integer(4) DEFAULT 3, "
    "cv varchar(50) NOT NULL, "
    "installedtime date NOT NULL, "
    "ignored smallint DEFAULT 0, "
    "iv varchar(50), "
    "nv varchar(50), "
    "iconPath varchar(255));";

// Here too package_name may repeat, and LocalSyncRows::readDriverCatalogue keeps the last row it
// reads for a name. That function takes its columns from TableColumns::driverCatalogue(), so a
// column renamed here must be renamed there as well.
const char kDriverCatalogue[] =
    "CREATE TABLE IF NOT EXISTS drive_info ("
    "id bigint(20) primary key NOT NULL, "
    "category_id bigint(20) NOT NULL, "
    "drive_name varchar(100) NOT NULL, "
    "package_name varchar(100) NOT NULL, "
    "dversion varchar(100), "
    "`size` bigint(20), "
    "model varchar(100), "
    "star bigint(4) DEFAULT 0, "
    "company varchar(100), "
    "pril varchar(20), "
    "descript varchar(2000), "
    "create_date datetime, "
    "auth_date datetime, "
    "cert_no varchar(30), "
    "totalDownloadedCount bigint(20) DEFAULT 0, "
    "iconPath varchar(255));";

// The installed lists are read page by page, newest install first; without
// the time indexes a late page sorts the whole table. Drivers are also looked
// up by package (the titles of a removal question, InstalledTitles::byPackage,
// which names this index): without it one lookup would read the whole table,
// which any local user can fill.
const char *const kIndexes[][2] = {
    {"db_connection",
     "CREATE INDEX IF NOT EXISTS vam_installed_software_time ON vam_installed_software (installedtime)"},
    {"drv_connection",
     "CREATE INDEX IF NOT EXISTS vam_installed_drive_time ON vam_installed_drive (installedtime)"},
    {"drv_connection",
     "CREATE INDEX IF NOT EXISTS vam_installed_drive_package ON vam_installed_drive (package_name)"},
};

// Built on the first call and shared afterwards, so the returned reference stays valid. The
// connection text must equal the name the QSqlDatabase was registered under, because creation
// compares the two exactly.
const QList<TableDefinition> &tables()
{
    static const QList<TableDefinition> all = {
        {QStringLiteral("db_connection"), QStringLiteral("vam_installed_software"),
         QString::fromLatin1(kInstalledSoftware)},
        {QStringLiteral("db_connection"), QStringLiteral("vam_setup"), QString::fromLatin1(kSetup)},
        {QStringLiteral("db2_connection"), QStringLiteral("isoftware"),
         QString::fromLatin1(kCatalogue)},
        {QStringLiteral("db3_connection"), QStringLiteral("vam_software_category"),
         QString::fromLatin1(kSoftwareCategory)},
        {QStringLiteral("searchlog_connection"), QStringLiteral("vam_searchlog"),
         QString::fromLatin1(kSearchLog)},
        {QStringLiteral("comment_connection"), QStringLiteral("vam_commentstatus"),
         QString::fromLatin1(kCommentStatus)},
        {QStringLiteral("offline_comment_connection"), QStringLiteral("offlineappcomment"),
         QString::fromLatin1(kOfflineComment)},
        {QStringLiteral("drv_connection"), QStringLiteral("vam_installed_drive"),
         QString::fromLatin1(kInstalledDriver)},
        {QStringLiteral("drv2_connection"), QStringLiteral("drive_info"),
         QString::fromLatin1(kDriverCatalogue)},
    };
    return all;
}

// Each connection is listed once, in the order of its first table. db_connection holds two tables,
// so the nine definitions give eight names.
QStringList connectionNames()
{
    QStringList names;
    for (const TableDefinition &t : tables()) {
        if (!names.contains(t.connection))
            names << t.connection;
    }
    return names;
}

// An index that cannot be made leaves the lists slower, not wrong.
static void createIndexes(const QList<QSqlDatabase> &connections)
{
    for (const auto &index : kIndexes) {
        for (const QSqlDatabase &db : connections) {
            // A closed connection is passed over quietly, as createMissingTables has already
            // warned about it.
            if (db.connectionName() != QLatin1String(index[0]) || !db.isOpen())
                continue;
            QSqlQuery query(db);
            if (!query.exec(QString::fromLatin1(index[1])))
                qWarning() << "Schema::createMissingTables: index on" << index[0]
                           << "failed:" << query.lastError().text();
        }
    }
}

// Carries on after a failure so that one bad database does not keep the others from getting their
// tables; the result is true only if no connection was closed and no table statement failed. A
// table whose connection is absent from the list is skipped without a warning and does not affect
// the result.
bool createMissingTables(const QList<QSqlDatabase> &connections)
{
    bool ok = true;
    for (const QSqlDatabase &db : connections) {
        // Checked in a pass of its own, so a closed connection is reported once rather than once
        // for each of its tables.
        if (!db.isOpen()) {
            qWarning() << "Schema::createMissingTables: connection" << db.connectionName()
                       << "is not open";
            ok = false;
        }
    }
    for (const TableDefinition &t : tables()) {
        for (const QSqlDatabase &db : connections) {
            if (db.connectionName() != t.connection || !db.isOpen())
                continue;
            QSqlQuery query(db);
            if (!query.exec(t.ddl)) {
                qWarning() << "Schema::createMissingTables: table" << t.table << "on"
                           << t.connection << "failed:" << query.lastError().text();
                ok = false;
            }
            // The first open connection of the right name settles the table, whether or not the
            // statement succeeded.
            break;
        }
    }
    // Has to follow the table loop, since an index cannot be created on a table that does not
    // exist yet. Its failures are only logged and leave the result unchanged.
    createIndexes(connections);
    return ok;
}

} // namespace Schema
