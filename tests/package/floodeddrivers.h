#pragma once

// The installed-driver table filled as any local user can fill it: many
// rows, one package taking many of them, every text at its read bound
// when asked. Written inside SQLite, so that the filling process holds none
// of it.

#include "client/database/connection.h"
#include "client/database/tablecolumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace FloodedDrivers {

// The package of row `i` that is not the flood's: "zz-drv-00042-" padded
// with "x" to `bytes` when `bytes` is longer.
inline QString package(int i, int bytes)
{
    const QString name = QStringLiteral("zz-drv-%1-").arg(i, 5, 10, QLatin1Char('0'));
    return name.leftJustified(bytes, QLatin1Char('x'));
}

// The title of row `i`, built as the SQL below builds it.
inline QString title(int i, int bytes)
{
    return QStringLiteral("driver %1 ").arg(i, 5, 10, QLatin1Char('0')).leftJustified(bytes, QLatin1Char('x'));
}

// Writes `rows` driver rows; the first `floodRows` of them name `flood`.
// With `atBounds` every text column holds as many bytes as the store reads,
// else short texts. False (and a warning) when the write failed.
inline bool fill(int rows, const QString &flood, int floodRows, bool atBounds)
{
    using namespace TableColumns;
    const auto text = [atBounds](const char *prefix, int bytes) {
        const int n = atBounds ? bytes : 24;
        return QStringLiteral("substr(%1 || replace(hex(zeroblob(%2)), '00', 'x'), 1, %2)")
            .arg(QLatin1String(prefix), QString::number(n));
    };
    const QString sql =
        QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < ?) "
                       "insert into vam_installed_drive select i + 1, 4, %1, "
                       "case when i < ? then ? else %2 end, %3, 5000, %4, 0, %4, %3, %5, null, null, %3, 0, 3, "
                       "%3, 1700000000000 - i, 0, %3, %3, %6 from n")
            .arg(text("printf('driver %05d ', i)", kTitleBytes), text("printf('zz-drv-%05d-', i)", kNameBytes),
                 text("'1.0-'", kNameBytes), text("'model '", kTitleBytes), text("'description '", kSummaryBytes),
                 text("'/usr/share/icons/'", kLocationBytes));
    QSqlDatabase db = openConnection(QStringLiteral("drv_connection"));
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(rows);
    q.addBindValue(floodRows);
    q.addBindValue(flood);
    const bool ok = q.exec();
    if (!ok)
        qWarning() << "FloodedDrivers::fill:" << q.lastError().text();
    closeConnection(db);
    return ok;
}

} // namespace FloodedDrivers
