// Creates the eight database files of the local store with every table in the
// directory given as the only argument (taken as the application directory),
// through the same schema and connections the programs use, and prints the
// tables of each file.

#include "client/database/connection.h"
#include "client/database/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTextStream>

namespace {

QStringList tablesOf(const QSqlDatabase &db)
{
    QStringList names;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY rowid"))) {
        while (query.next())
            names << query.value(0).toString();
    }
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: zuzuzozo-dbinit DIR\n";
        return 2;
    }
    const QString dir = QDir(args.at(1)).absolutePath();
    if (!QDir().mkpath(dir + QStringLiteral("/data"))) {
        err << "cannot create " << dir << "/data\n";
        return 1;
    }
    qputenv("ZUZUZOZO_APP_DIR", QFile::encodeName(dir));

    createConnections();
    const QStringList names = Schema::connectionNames();
    QList<QSqlDatabase> open;
    for (const QString &name : names) {
        QSqlDatabase db = openConnection(name);
        if (!db.isOpen()) {
            err << "cannot open " << db.databaseName() << "\n";
            return 1;
        }
        open << db;
    }
    const bool created = Schema::createMissingTables(open);
    for (const QSqlDatabase &db : qAsConst(open))
        closeConnection(db);
    open.clear();

    for (const QString &name : names) {
        QSqlDatabase db = openConnection(name);
        const QString file = QDir(dir).relativeFilePath(db.databaseName());
        out << file << ": " << tablesOf(db).join(QLatin1Char(' ')) << "\n";
        closeConnection(db);
    }
    return created ? 0 : 1;
}
