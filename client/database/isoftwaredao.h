#pragma once

#include "client/database/basemanager.h"
#include "client/database/isoftwaremodel.h"

#include <QSqlDatabase>
#include <QVariantList>

// Data access of the store catalogue isoftware ("db2_connection"; whole-table
// reads through "all_software_desc_connection"). Read only. Each operation
// is one unit of work under the database lock file.
class ISoftwareDao : public BaseManager<ISoftwareDao, ISoftwareModel>
{
    Q_OBJECT
public:
    explicit ISoftwareDao(QObject *parent = nullptr);

    // The isLocalSource value the catalogue lists require. -1 at start.
    static short localSourceFilter;

    // Status column of the package's installed row; -1 when there is none.
    short getInstalledStatus(const QString &packageName);
    // Fills `model` from the package's catalogue row (left as it came when
    // there is none) and returns a copy with installState 7 when the
    // installed row says an upgrade is available, else 3. A passed
    // connection is left open.
    ISoftwareModel getSoftware(ISoftwareModel &model, const QString &software, QSqlDatabase *db = nullptr);
    // Every catalogue row, appended to `out`.
    void getAllSoftwares(QVariantList &out);
    QVariantList getAllSoftwares();

    QVariantList getLocalSourceSoftwares();
    QVariantList getRecommendSoftwares();
    QVariantList getSoftwaresByCategory(qint64 categoryId);
    // Keyword match on software, title and short_desc; '%' and '_' in the
    // keyword act as wildcards and '/' escapes the next character.
    QVariantList searchSoftwares(const QString &keyword);
    // Category (> 0), keyword (non-empty) and local-source selection, ordered
    // by a catalogue column or "score/ratercount" and "asc"/"desc".
    QVariantList querySoftwares(qint64 categoryId, const QString &keyword, const QString &orderField,
                                const QString &orderDirection);
    QVariantList getTopSoftwares(short count);

    // Copies of catalogue records with localStatus taken from the installed rows.
    QVariantList fillLocalStatus(const QVariantList &rows);
    QList<ISoftwareModel> fillLocalStatusList(QList<ISoftwareModel> rows);

    // The search behind searchSoftwarePage: conditions, ordering and limit
    // from `params` (keys named after the record's fields, plus keyword,
    // sortField, sort, startIndex and pageSize).
    int countSearch(QMap<QString, QVariant> params);
    QList<ISoftwareModel> listSearch(QMap<QString, QVariant> params);

    // The clause that follows "from isoftware", with "?" placeholders;
    // buildWhereClause also gives the values to bind, in order.
    QString buildWhereSql(QMap<QString, QVariant> params) override;
    QString buildWhereClause(const QMap<QString, QVariant> &params, QVariantList &boundValues);

    QList<ISoftwareModel> queryList(const QString &sqlId, QMap<QString, QVariant> params) override;
    int queryCount(const QString &sqlId, QMap<QString, QVariant> params) override;

    // Page `pageNo` (from 1) of the catalogue search described by `query`.
    QueryPage searchSoftwarePage(const ISoftwareModel &query, int pageNo, int pageSize);

private:
    QVariantList listRows(const QString &connection, const QString &sql, const QVariantList &values);
};
