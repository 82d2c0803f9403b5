#include "service/servicedatabase.h"

#include "client/database/connection.h"
#include "client/database/schema.h"

#include <QDebug>
#include <QSqlError>

bool createTables()
{
    const QStringList names = Schema::connectionNames();
    QList<QSqlDatabase> connections;
    bool allOpen = true;
    for (const QString &name : names) {
        connections << openConnection(name);
        if (!connections.last().isOpen()) {
            qWarning() << "database connection does not open:" << name
                       << connections.last().databaseName();
            allOpen = false;
        }
    }
    if (!allOpen) {
        qDebug() << "错误：" + QSqlDatabase::database(QStringLiteral("db_connection"), false)
                                   .lastError()
                                   .text();
        for (const QSqlDatabase &db : connections)
            closeConnection(db);
        return false;
    }
    // Existing tables stay as they are; a statement that fails is only logged.
    for (const QSqlDatabase &db : connections) {
        Schema::createMissingTables({db});
        closeConnection(db);
    }
    return true;
}

bool reopenDatabases()
{
    createConnections(true);
    return createTables();
}
