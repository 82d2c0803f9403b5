#pragma once

// A temporary root and application directory holding every table of the
// local store database, shared by the tests of one data-access class. The
// connections are registered once per process, so one fixture serves a whole
// test class (create it in initTestCase, clear the tables in init).

#include "client/database/connection.h"
#include "client/database/schema.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QSqlQuery>
#include <QVariantList>

#include <memory>

class DaoFixture
{
public:
    DaoFixture()
        : m_root(new TestEnv::TempRoot)
    {
        QDir().mkpath(m_root->appDir() + QStringLiteral("/data"));
        createConnections(true);
        QList<QSqlDatabase> connections;
        for (const QString &name : Schema::connectionNames())
            connections << openConnection(name);
        m_valid = Schema::createMissingTables(connections);
        for (QSqlDatabase db : connections)
            closeConnection(db);
    }

    bool isValid() const { return m_root->isValid() && m_valid; }
    TestEnv::TempRoot &root() { return *m_root; }

    // Runs one statement on a connection of the registry and ends it.
    bool exec(const QString &connection, const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase db = openConnection(connection);
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        const bool ok = q.exec();
        closeConnection(db);
        return ok;
    }

    // The first column of every row of a query, as texts.
    QStringList column(const QString &connection, const QString &sql)
    {
        QStringList result;
        QSqlDatabase db = openConnection(connection);
        QSqlQuery q(db);
        if (q.exec(sql)) {
            while (q.next())
                result << q.value(0).toString();
        }
        closeConnection(db);
        return result;
    }

    void clearTables()
    {
        exec(QStringLiteral("db_connection"), QStringLiteral("delete from vam_installed_software"));
        exec(QStringLiteral("db2_connection"), QStringLiteral("delete from isoftware"));
        exec(QStringLiteral("drv_connection"), QStringLiteral("delete from vam_installed_drive"));
        exec(QStringLiteral("drv2_connection"), QStringLiteral("delete from drive_info"));
    }

    // A catalogue row with the given package, id, title and status; the other
    // NOT NULL columns get neutral values.
    bool addCatalogueRow(const QString &software, qint64 id, const QString &title, int status,
                         const QString &cversion = QStringLiteral("1.0"), double score = 0,
                         qint64 raters = 0, int isLocalSource = 0, int recommend = 0)
    {
        return exec(QStringLiteral("db2_connection"),
                    QStringLiteral("insert into isoftware (software, id, title, size, cversion, "
                                   "short_desc, score, ratercount, status, categoryId, recommend, "
                                   "presenter, auditor, verified, method, isLocalSource, cmd) "
                                   "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {software, id, title, 1000, cversion, QStringLiteral("desc of ") + title, score,
                     raters, status, 5, recommend, QStringLiteral("p"), QStringLiteral("a"), 1, 1,
                     isLocalSource, QStringLiteral("/usr/bin/") + software});
    }

private:
    std::unique_ptr<TestEnv::TempRoot> m_root;
    bool m_valid = false;
};
