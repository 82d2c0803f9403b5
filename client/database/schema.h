#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The one definition of the local store database schema: one
// "CREATE TABLE IF NOT EXISTS" statement per table, and the connection
// (see connection.h) on whose file each table lives. Column order matters:
// rows are inserted by position and read with "select *".
namespace Schema {

extern const char kInstalledSoftware[];   // vam_installed_software, db_connection
extern const char kSetup[];               // vam_setup, db_connection
extern const char kCatalogue[];           // isoftware, db2_connection
extern const char kSoftwareCategory[];    // vam_software_category, db3_connection
extern const char kSearchLog[];           // vam_searchlog, searchlog_connection
extern const char kCommentStatus[];       // vam_commentstatus, comment_connection
extern const char kOfflineComment[];      // offlineappcomment, offline_comment_connection
extern const char kInstalledDriver[];     // vam_installed_drive, drv_connection
extern const char kDriverCatalogue[];     // drive_info, drv2_connection

struct TableDefinition
{
    QString connection; // connection name
    QString table;
    QString ddl;
};

// Every table, in creation order (grouped by connection, in the
// registration order of the connections).
const QList<TableDefinition> &tables();

// The eight connections that hold tables, in creation order (every
// registered connection but all_software_desc_connection, which shares the
// catalogue file with db2_connection).
QStringList connectionNames();

// Runs the statement of every table whose connection is among `connections`
// (open handles, e.g. from openConnection) on that connection; existing tables
// are left as they are. Takes no lock and neither commits nor closes. Returns
// false when a statement failed (each failure is logged) or a given
// connection is not open.
bool createMissingTables(const QList<QSqlDatabase> &connections);

} // namespace Schema
