/*
 * Queries the software catalogue and combines its rows with the state of the installed software.
 * The fixed lists and the category and keyword queries go through listRows, while the map-driven
 * searches share buildWhereClause, which produces the SQL text and its bound values side by side.
 * Column names and sort directions reach the text only from constants or the known column list;
 * everything a caller types is bound. Most catalogue queries are also narrowed by the class-wide
 * localSourceFilter. The installed table is read through its own connection, in an operation
 * separate from the catalogue's.
 */
#include "client/database/isoftwaredao.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"
#include "client/database/tablecolumns.h"

#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("db2_connection");
const QString kWholeCatalogueConnection = QStringLiteral("all_software_desc_connection");
const QString kInstalledConnection = QStringLiteral("db_connection");
const QString kSearchList = QStringLiteral("search_isoftwares");
const QString kSearchCount = QStringLiteral("search_isoftwares_count");
// A sort field of this exact text asks orderingFor for the computed quotient instead of a column.
const QString kScoreRatio = QStringLiteral("score/ratercount");

// Text fields that match by substring, in clause order.
const char *const kTextFilters[] = {
    "software", "title", "cversion", "short_desc", "presenter", "auditor", "origin", "cmd",
    "presentercomment", "archiveurl", "component", "company", "author", "homepage", "long_desc",
};
// 64-bit, 32-bit and 16-bit number fields that match by equality when > 0.
const char *const kInt64Filters[] = {
    "id", "checkedTime", "ratercount", "categoryId", "downloadedCount", "totalDownloadedCount",
    "prevDownloadedCount", "totalUninstalledCount",
};
// Read through int and short below, so a value is narrowed to the column's width before the test
// for > 0.
const char *const kInt32Filters[] = {"size", "recommend"};
const char *const kInt16Filters[] = {"status", "verified", "method", "isSys"};

// Holds three placeholders, so each use must bind the pattern three times. The parentheses keep
// the or terms together when further conditions are joined with and. A '/' in the pattern makes a
// following % or _ literal.
const QString kKeywordCondition = QStringLiteral(
    "(software like ? ESCAPE '/' or title like ? ESCAPE '/' or short_desc like ? ESCAPE '/')");

ISoftwareModel readRow(const QSqlQuery &q)
{
    return TableColumns::catalogue().read(q);
}

// "select <every column> from isoftware", texts within their bounds.
QString selectRows()
{
    return TableColumns::catalogue().select("isoftware");
}

// The ordering for `field`: a catalogue column by its declared name, or the
// score per rating as a floating-point quotient; empty for anything else.
QString orderingFor(const QString &field)
{
    // The cast keeps the fraction: a score of 9 over 2 ratings sorts as 4.5, not as 4.
    if (field == kScoreRatio)
        return QStringLiteral("order by (CAST(score AS REAL) / ratercount)");
    // A column name cannot be a bound value, so the text put into the SQL is the one found in the
    // column list, and an unknown field yields no ordering.
    const QString column = TableColumns::catalogue().nameOf(field);
    return column.isEmpty() ? QString() : QStringLiteral("order by ") + column;
}

// "DESC" becomes "desc"; a word such as "up" becomes empty, and the order by then stands without a
// direction, which SQL treats as ascending.
QString directionFor(const QString &direction)
{
    const QString lower = direction.toLower();
    return lower == QLatin1String("asc") || lower == QLatin1String("desc") ? lower : QString();
}

// "pdf" becomes "%pdf%". An empty value would become "%%", which matches any text that is not
// NULL, so the optional filters test for empty before calling this.
QString likeAnywhere(const QString &value)
{
    return QLatin1Char('%') + value + QLatin1Char('%');
}

} // namespace

// Shared by all instances and read anew for each query. It is a value to compare with, not a
// switch: -1 selects rows whose isLocalSource is -1. Only buildWhereClause drops the condition,
// for values other than -1, 0 and 1.
short ISoftwareDao::localSourceFilter = -1;

ISoftwareDao::ISoftwareDao(QObject *parent)
    : BaseManager<ISoftwareDao, ISoftwareModel>(parent)
{
    dao = this;
}

short ISoftwareDao::getInstalledStatus(const QString &packageName)
{
    DaoOperation op(kInstalledConnection, nullptr);
    // Stays -1 when the connection does not open, the query fails or the package has no row. With
    // several rows the last one read decides, and a NULL status reads as 0.
    short status = -1;
    if (!op.isOpen())
        return status;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select CAST(status AS INTEGER) from vam_installed_software where packageName = ?"));
    q.addBindValue(packageName);
    if (q.exec()) {
        while (q.next())
            status = short(q.value(0).toInt());
    }
    return status;
}

// The argument is both input and output: a found row replaces it entirely, and the result is a
// copy of it. Without a row the caller's record is kept. When the catalogue does not open, it
// returns before the installed table is asked.
ISoftwareModel ISoftwareDao::getSoftware(ISoftwareModel &model, const QString &software, QSqlDatabase *db)
{
    {
        DaoOperation op(kConnection, db);
        if (!op.isOpen())
            return model;
        QSqlQuery q(op.db());
        q.setForwardOnly(true);
        q.prepare(selectRows() + QStringLiteral(" where software = ?"));
        q.addBindValue(software);
        if (q.exec()) {
            while (q.next())
                model = readRow(q);
        }
    } // the lock is free again before the installed table is asked

    // Looks up the name in the record, not the software argument; when no catalogue row was found,
    // that is the name the caller had put there.
    model.installState = getInstalledStatus(model.software);
    if (model.installState != SoftwareStatus::Installed && model.installState != SoftwareStatus::Upgradable)
        model.installState = SoftwareStatus::Installed;
    return model;
}

// Reads through the whole-catalogue connection and applies no localSourceFilter, unlike the other
// lists. Rows are appended to what out already holds.
void ISoftwareDao::getAllSoftwares(QVariantList &out)
{
    out.append(listRows(kWholeCatalogueConnection, selectRows(), {}));
}

QVariantList ISoftwareDao::getAllSoftwares()
{
    QVariantList out;
    getAllSoftwares(out);
    return out;
}

// The sql must select the columns of selectRows, because readRow reads them, and values must
// follow the order of its placeholders. An operation that is not open, a failed query and a query
// without hits all give an empty list.
QVariantList ISoftwareDao::listRows(const QString &connection, const QString &sql, const QVariantList &values)
{
    QVariantList rows;
    DaoOperation op(connection, nullptr);
    if (!op.isOpen())
        return rows;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (q.exec())
        DaoQuery::appendRows(q, rows, readRow);
    return rows;
}

QVariantList ISoftwareDao::getLocalSourceSoftwares()
{
    return listRows(kConnection,
                    selectRows() + QStringLiteral(" where isLocalSource = ? order by software desc"),
                    {int(localSourceFilter)});
}

QVariantList ISoftwareDao::getRecommendSoftwares()
{
    QVariantList recommended;
    // The selection is made in memory on the finished list, so the local-source filter and the
    // descending order by software carry over.
    const QVariantList rows = getLocalSourceSoftwares();
    for (const QVariant &row : rows) {
        if (row.value<ISoftwareModel>().recommend == 1)
            recommended.append(row);
    }
    return recommended;
}

QVariantList ISoftwareDao::getSoftwaresByCategory(qint64 categoryId)
{
    return listRows(kConnection,
                    selectRows() + QStringLiteral(" where categoryId = ? and isLocalSource = ? "
                                   "order by software desc"),
                    {categoryId, int(localSourceFilter)});
}

QVariantList ISoftwareDao::searchSoftwares(const QString &keyword)
{
    const QString pattern = likeAnywhere(keyword);
    return listRows(kConnection,
                    selectRows() + QStringLiteral(" where ") + kKeywordCondition
                        + QStringLiteral(" and isLocalSource = ? order by software desc"),
                    {pattern, pattern, pattern, int(localSourceFilter)});
}

QVariantList ISoftwareDao::querySoftwares(qint64 categoryId, const QString &keyword,
                                          const QString &orderField, const QString &orderDirection)
{
    // Conditions and values grow in step, as the placeholders are filled by position. Category 5
    // with keyword "pdf" gives three conditions and five values: 5, "%pdf%" three times, and the
    // local-source value. A category of 0 or less and an empty keyword add nothing.
    QStringList conditions;
    QVariantList values;
    if (categoryId > 0) {
        conditions << QStringLiteral("categoryId = ?");
        values << categoryId;
    }
    if (!keyword.isEmpty()) {
        const QString pattern = likeAnywhere(keyword);
        conditions << kKeywordCondition;
        values << pattern << pattern << pattern;
    }
    // Added without a test, so the where below never stands alone.
    conditions << QStringLiteral("isLocalSource = ?");
    values << int(localSourceFilter);

    QString sql = selectRows() + QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    const QString ordering = orderingFor(orderField);
    if (!ordering.isEmpty()) {
        sql += QLatin1Char(' ') + ordering;
        // A direction is looked at only after a valid ordering, since "desc" without an order by
        // would break the statement.
        const QString direction = directionFor(orderDirection);
        if (!direction.isEmpty())
            sql += QLatin1Char(' ') + direction;
    }
    return listRows(kConnection, sql, values);
}

QVariantList ISoftwareDao::getTopSoftwares(short count)
{
    // Equal quotients are ordered by the number of ratings, then by total downloads. The limit
    // starts at row 0 and takes count rows.
    return listRows(kConnection,
                    selectRows() + QStringLiteral(" where isLocalSource = ? order by "
                                   "(score/raterCount) desc, raterCount desc, totalDownloadedCount "
                                   "desc limit 0, ?"),
                    {int(localSourceFilter), int(count)});
}

QVariantList ISoftwareDao::fillLocalStatus(const QVariantList &rows)
{
    QVariantList installed;
    // The installed list is fetched once, with no limit, before the loops; each catalogue row is
    // then compared with every installed row.
    SoftwareDao().listSoftwares(installed, nullptr, -1, 0);
    QVariantList result;
    for (const QVariant &row : rows) {
        ISoftwareModel model = row.value<ISoftwareModel>();
        for (const QVariant &entry : qAsConst(installed)) {
            const SoftwareModel installedRow = entry.value<SoftwareModel>();
            // A row without a match keeps the localStatus it came with; if a package is installed
            // in several rows, the last one wins.
            if (model.software == installedRow.packageName)
                model.localStatus = installedRow.status;
        }
        result.append(QVariant::fromValue(model));
    }
    return result;
}

// Takes the list by value and changes that copy, so the caller's own list keeps its old statuses
// until it takes the result.
QList<ISoftwareModel> ISoftwareDao::fillLocalStatusList(QList<ISoftwareModel> rows)
{
    QVariantList installed;
    SoftwareDao().listSoftwares(installed, nullptr, -1, 0);
    for (ISoftwareModel &model : rows) {
        for (const QVariant &entry : qAsConst(installed)) {
            const SoftwareModel installedRow = entry.value<SoftwareModel>();
            if (model.software == installedRow.packageName)
                model.localStatus = installedRow.status;
        }
    }
    return rows;
}

// Gives the text alone, with its ? placeholders still open; the matching values come only from
// buildWhereClause.
QString ISoftwareDao::buildWhereSql(QMap<QString, QVariant> params)
{
    QVariantList ignored;
    return buildWhereClause(params, ignored);
}

// Each placeholder added to the text needs its value appended at the same step, because callers
// bind boundValues by position. The result may be empty, and the caller puts it after its own
// select with a space between.
QString ISoftwareDao::buildWhereClause(const QMap<QString, QVariant> &params, QVariantList &boundValues)
{
    QStringList conditions;
    // A missing key reads as empty text or 0, and so means no filter.
    auto text = [&params](const char *key) { return params.value(QLatin1String(key)).toString(); };
    auto number = [&params](const char *key) { return params.value(QLatin1String(key)).toDouble(); };

    const QString keyword = text("keyword");
    if (!keyword.isEmpty()) {
        conditions << kKeywordCondition;
        boundValues << likeAnywhere(keyword) << likeAnywhere(keyword) << likeAnywhere(keyword);
    }
    for (const char *key : kTextFilters) {
        const QString value = text(key);
        if (!value.isEmpty()) {
            conditions << QLatin1String(key) + QStringLiteral(" like ?");
            boundValues << likeAnywhere(value);
        }
    }
    for (const char *key : kInt64Filters) {
        // Numbers arrive as text or as numbers and pass through double: "42" gives 42, while "abc"
        // and "0.5" both end as 0 and add no condition. Zero and negative values therefore cannot
        // be searched for.
        const qint64 value = qint64(number(key));
        if (value > 0) {
            conditions << QLatin1String(key) + QStringLiteral(" = ?");
            boundValues << value;
        }
    }
    for (const char *key : kInt32Filters) {
        const int value = int(number(key));
        if (value > 0) {
            conditions << QLatin1String(key) + QStringLiteral(" = ?");
            boundValues << value;
        }
    }
    for (const char *key : kInt16Filters) {
        const short value = short(int(number(key)));
        if (value > 0) {
            conditions << QLatin1String(key) + QStringLiteral(" = ?");
            boundValues << int(value);
        }
    }
    // The value comes from the class-wide setting, not from params.
    if (localSourceFilter == -1 || localSourceFilter == 0 || localSourceFilter == 1) {
        conditions << QStringLiteral("isLocalSource = ?");
        boundValues << int(localSourceFilter);
    }
    const double score = number("score");
    if (score > 0) {
        conditions << QStringLiteral("score = ?");
        // Rounds to six significant digits, the form searchSoftwarePage puts into the map:
        // 4.3333333 is compared as 4.33333.
        boundValues << QString::number(score, 'g', 6).toDouble();
    }

    QStringList parts;
    if (!conditions.isEmpty())
        parts << QStringLiteral("where ") + conditions.join(QStringLiteral(" and "));
    const QString ordering = orderingFor(text("sortField"));
    if (!ordering.isEmpty()) {
        parts << ordering;
        const QString direction = directionFor(text("sort"));
        if (!direction.isEmpty())
            parts << direction;
    }
    const int startIndex = int(number("startIndex"));
    const int pageSize = int(number("pageSize"));
    // The limit comes last in the text, so its two values are appended last. A startIndex of 20
    // with a pageSize of 10 skips 20 rows and returns up to 10; without a pageSize all rows are
    // returned.
    if (startIndex >= 0 && pageSize > 0) {
        parts << QStringLiteral("limit ?, ?");
        boundValues << startIndex << pageSize;
    }
    return parts.join(QLatin1Char(' '));
}

int ISoftwareDao::countSearch(QMap<QString, QVariant> params)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return 0;
    QVariantList values;
    // Uses the same clause as listSearch, so both agree on which rows match.
    const QString clause = buildWhereClause(params, values);
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select count(1) from isoftware ") + clause);
    for (const QVariant &value : qAsConst(values))
        q.addBindValue(value);
    int count = 0;
    if (q.exec()) {
        while (q.next())
            count = q.value(0).toInt();
    }
    return count;
}

// Returns typed records rather than QVariant rows, so it reads them itself instead of going
// through listRows.
QList<ISoftwareModel> ISoftwareDao::listSearch(QMap<QString, QVariant> params)
{
    QList<ISoftwareModel> rows;
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return rows;
    QVariantList values;
    const QString clause = buildWhereClause(params, values);
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows() + QLatin1Char(' ') + clause);
    for (const QVariant &value : qAsConst(values))
        q.addBindValue(value);
    if (q.exec()) {
        while (q.next())
            rows.append(readRow(q));
    }
    return rows;
}

// An id other than the search list's gives an empty list without touching the database; queryCount
// answers 0 in the same way.
QList<ISoftwareModel> ISoftwareDao::queryList(const QString &sqlId, QMap<QString, QVariant> params)
{
    return sqlId == kSearchList ? listSearch(params) : QList<ISoftwareModel>();
}

int ISoftwareDao::queryCount(const QString &sqlId, QMap<QString, QVariant> params)
{
    return sqlId == kSearchCount ? countSearch(params) : 0;
}

// Flattens the query record into the map that buildWhereClause reads, so a key must be spelled as
// in the filter lists there; a misspelt one would silently filter nothing. Fields left empty or at
// 0 add no condition.
QueryPage ISoftwareDao::searchSoftwarePage(const ISoftwareModel &query, int pageNo, int pageSize)
{
    QMap<QString, QVariant> map;
    auto put = [&map](const char *key, const QVariant &value) { map.insert(QLatin1String(key), value); };
    put("software", query.software);
    put("title", query.title);
    put("cversion", query.cversion);
    put("short_desc", query.short_desc);
    put("presenter", query.presenter);
    put("auditor", query.auditor);
    put("origin", query.origin);
    put("cmd", query.cmd);
    put("presentercomment", query.presentercomment);
    put("archiveurl", query.archiveurl);
    put("component", query.component);
    put("company", query.company);
    put("author", query.author);
    put("homepage", query.homepage);
    put("long_desc", query.long_desc);
    put("keyword", query.keyword);
    put("sortField", query.sortField);
    put("sort", query.sort);
    put("id", QString::number(query.id));
    put("size", QString::number(query.size));
    put("checkedTime", QString::number(query.checkedTime));
    put("ratercount", QString::number(query.ratercount));
    put("status", QString::number(query.status));
    put("categoryId", QString::number(query.categoryId));
    put("recommend", QString::number(query.recommend));
    put("verified", QString::number(query.verified));
    put("downloadedCount", QString::number(query.downloadedCount));
    put("totalDownloadedCount", QString::number(query.totalDownloadedCount));
    put("method", QString::number(query.method));
    put("prevDownloadedCount", QString::number(query.prevDownloadedCount));
    put("totalUninstalledCount", QString::number(query.totalUninstalledCount));
    put("isSys", QString::number(query.isSys));
    put("isLocalSource", QString::number(query.isLocalSource));
    put("score", QString::number(query.score, 'g', 6));
    return queryPage(kSearchList, map, pageNo, pageSize);
}

#include "moc_isoftwaredao.cpp"
