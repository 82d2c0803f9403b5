#pragma once

// Helpers of the sync tests: the store's database files in a temporary
// application directory, catalogue rows and hand-written dpkg status files.

#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/schema.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace SyncTestDb {

// Points the nine connections at the current application directory (files
// replaced or a new TempRoot) and creates every table.
inline bool setUp()
{
    QDir().mkpath(SystemPaths::appDir() + QStringLiteral("/data"));
    createConnections(true);
    bool ok = true;
    for (const QString &name : Schema::connectionNames()) {
        QSqlDatabase db = openConnection(name);
        ok = ok && db.isOpen() && Schema::createMissingTables({db});
        closeConnection(db);
    }
    return ok;
}

// Runs one statement with bound values on a connection; false on failure.
inline bool exec(const QString &connection, const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase db = openConnection(connection);
    bool ok = false;
    {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
        if (!ok)
            qWarning() << sql << q.lastError().text();
    }
    closeConnection(db);
    return ok;
}

// The first column of every row of a query, as strings.
inline QStringList column(const QString &connection, const QString &sql)
{
    QStringList out;
    QSqlDatabase db = openConnection(connection);
    {
        QSqlQuery q(db);
        if (q.exec(sql))
            while (q.next())
                out << q.value(0).toString();
    }
    closeConnection(db);
    return out;
}

inline bool addApp(const QString &software, qint64 id, const QString &cversion, int status = 1,
                   int size = 1000)
{
    return exec(QStringLiteral("db2_connection"),
                QStringLiteral("insert into isoftware (software, id, title, size, cversion, status, "
                               "categoryId, presenter, auditor, verified, cmd, method, isSys, "
                               "short_desc, en_title, en_desc, iconPath) "
                               "values (?, ?, ?, ?, ?, ?, 5, 'p', 'a', 1, ?, 2, 0, ?, ?, ?, ?)"),
                {software, id, software + QStringLiteral(" title"), size, cversion, status,
                 software + QStringLiteral("-cmd"), QStringLiteral("short"), QStringLiteral("en"),
                 QStringLiteral("en desc"), QStringLiteral("/icons/") + software});
}

inline bool addDriver(qint64 id, const QString &package, const QString &dversion, qint64 size = 500)
{
    return exec(QStringLiteral("drv2_connection"),
                QStringLiteral("insert into drive_info (id, category_id, drive_name, package_name, "
                               "dversion, `size`, model, star, company, pril, descript, create_date, "
                               "auth_date, cert_no, totalDownloadedCount, iconPath) "
                               "values (?, 9, ?, ?, ?, ?, 'M1', 4, 'Co', 'x86', 'desc', 11, 12, 'C-1', 77, ?)"),
                {id, package + QStringLiteral(" driver"), package, dversion, size,
                 QStringLiteral("/icons/") + package});
}

// One stanza of a dpkg status file.
inline QByteArray stanza(const QString &package, const QString &version,
                         const char *status = "install ok installed", const char *arch = "all")
{
    return "Package: " + package.toUtf8() + "\nStatus: " + status + "\nPriority: optional\n"
           "Architecture: " + arch + "\nVersion: " + version.toUtf8()
           + "\nDescription: test\n a continuation line\n\n";
}

// Packages zz-0 ... zz-<count - 1>, each in the catalogue at version 1.0 and
// installed at it, listed in the dpkg status from the last to the first (so
// not in name order); returns their names in the status's order.
inline QStringList installManyCatalogueApps(const TestEnv::TempRoot &root, int count)
{
    QByteArray status;
    QStringList names;
    for (int i = count - 1; i >= 0; --i) {
        names << QStringLiteral("zz-%1").arg(i);
        status += stanza(names.last(), "1.0");
    }
    const bool added = exec(QStringLiteral("db2_connection"),
                            QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where "
                                           "i < ?) insert into isoftware (software, id, title, size, cversion, "
                                           "status, presenter, auditor, verified, method) select 'zz-' || i, i, "
                                           "'t', 1, '1.0', 1, 'p', 'a', 1, 1 from n"),
                            {count - 1});
    return added && root.writeFile(QStringLiteral("/var/lib/dpkg/status"), status) ? names : QStringList();
}

} // namespace SyncTestDb

namespace SyncTestDb {

// The application directory of a service run against the sample server: the
// server configuration, the real unpack script and a stand-in for the
// package-list refresh that appends a line to ROOT/aptupdate.log per run and
// then, while the file that ZZ_FAKE_APTUPDATE_HOLD names exists, waits (a
// minute at most).
inline bool prepareAppDir(const TestEnv::TempRoot &root, const SampleServer &server)
{
    for (const QString name : {QStringLiteral("/app_data_unpack.sh"), QStringLiteral("/app_data_unpack.py")})
        QFile::remove(root.appDir() + name);
    return server.writeServerConfig(root.appDir())
        && QFile::copy(TestEnv::sourceDir() + QStringLiteral("/dist/app_data_unpack.sh"),
                       root.appDir() + QStringLiteral("/app_data_unpack.sh"))
        && QFile::copy(TestEnv::sourceDir() + QStringLiteral("/dist/app_data_unpack.py"),
                       root.appDir() + QStringLiteral("/app_data_unpack.py"))
        && root.writeFile(QStringLiteral("/app/aptupdate.sh"),
                          "echo run >> \"$ZUZUZOZO_ROOT/aptupdate.log\"\n"
                          "i=0\n"
                          "while [ -n \"$ZZ_FAKE_APTUPDATE_HOLD\" ] && [ -e \"$ZZ_FAKE_APTUPDATE_HOLD\" ] "
                          "&& [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n");
}

} // namespace SyncTestDb
