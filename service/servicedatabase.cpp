#include "service/servicedatabase.h"

#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/schema.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// The directory of the comment and search-log databases (and of the
// pictures), made when missing. 0755 whatever the umask: the client of every
// user reads what lies below it.
bool ensureDataDirectory()
{
    const QString dir = SystemPaths::appDir() + QStringLiteral("/data");
    if (QFileInfo(dir).isDir())
        return true;
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0755) != 0 || ::chmod(path.constData(), 0755) != 0) {
        qWarning() << "cannot create the data directory" << dir << ::strerror(errno);
        return false;
    }
    qDebug() << "created the data directory" << dir;
    return true;
}

} // namespace

bool createTables()
{
    if (!ensureDataDirectory())
        return false;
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
