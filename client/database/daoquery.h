#pragma once

// Statement helpers shared by the data-access classes. They run on a
// connection the caller's DaoOperation holds, inside its lock and unit of
// work; values are always bound, never put into the SQL text.

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace DaoQuery {

// Runs one statement with its values on `db`; returns its outcome.
inline bool execute(QSqlDatabase &db, const char *sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(sql));
    for (const QVariant &value : values)
        q.addBindValue(value);
    return q.exec();
}

// Runs `sql` once for each element of `rows` (each a Model), binding it with
// `bind`; a failing element does not stop the others. Returns the outcome of
// the last statement (false for no rows). The statement is prepared once.
template <typename Model, typename Bind>
bool executeEach(QSqlDatabase &db, const char *sql, const QVariantList &rows, Bind bind)
{
    bool result = false;
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(sql));
    for (const QVariant &row : rows) {
        bind(q, row.template value<Model>());
        result = q.exec();
    }
    return result;
}

// Runs `sql` once for each of `values`, bound as its one value; prepared once.
inline void executeForEach(QSqlDatabase &db, const char *sql, const QStringList &values)
{
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(sql));
    for (const QString &value : values) {
        q.addBindValue(value);
        q.exec();
    }
}

// The first column of the first row `sql` gives for each of `keys`, bound
// as its one value, by key; empty texts left out. Prepared once; `sql` asks
// for one row ("limit 1"), so that a key costs one indexed lookup however
// many rows it has.
inline QHash<QString, QString> firstTextOfEach(QSqlDatabase &db, const QString &sql, const QStringList &keys)
{
    QHash<QString, QString> texts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning() << "lookup failed:" << q.lastError().text();
        return texts;
    }
    for (const QString &key : keys) {
        q.addBindValue(key);
        if (!q.exec()) {
            qWarning() << "lookup failed:" << q.lastError().text();
            return texts;
        }
        if (q.next()) {
            const QString text = q.value(0).toString();
            if (!text.isEmpty())
                texts.insert(key, text);
        }
        q.finish();
    }
    return texts;
}

// Appends every remaining row of `q`, read with `readRow`, to `out`.
template <typename ReadRow>
void appendRows(QSqlQuery &q, QVariantList &out, ReadRow readRow)
{
    while (q.next())
        out.append(QVariant::fromValue(readRow(q)));
}

// Count and page of one list on the same connection: appends the page's rows
// to `out` and returns the number `countSql` counts (0 when it fails).
// `filter` holds the values bound to both statements; the page statement
// takes limit and offset after them.
template <typename ReadRow>
int countAndPage(QSqlDatabase &db, const QString &countSql, const QString &pageSql,
                 const QVariantList &filter, int limit, int offset, QVariantList &out,
                 ReadRow readRow)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool counted = false;
    if (filter.isEmpty()) {
        counted = q.exec(countSql);
    } else {
        q.prepare(countSql);
        for (const QVariant &value : filter)
            q.addBindValue(value);
        counted = q.exec();
    }
    int total = 0;
    if (counted && q.next())
        total = q.value(0).toInt();
    q.clear();
    q.setForwardOnly(true);
    q.prepare(pageSql);
    for (const QVariant &value : filter)
        q.addBindValue(value);
    q.addBindValue(limit);
    q.addBindValue(offset);
    if (q.exec())
        appendRows(q, out, readRow);
    return total;
}

} // namespace DaoQuery
