#pragma once

#include "client/database/isoftwaremodel.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// Generic paging over the lists a data-access class knows by name. The
// derived class answers queryList(sqlId) and queryCount(sqlId + "_count").
template<typename Dao, typename Model>
class BaseManager : public QObject
{
public:
    explicit BaseManager(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual QString buildWhereSql(QMap<QString, QVariant> params) = 0;
    virtual QList<Model> queryList(const QString &sqlId, QMap<QString, QVariant> params) = 0;
    virtual int queryCount(const QString &sqlId, QMap<QString, QVariant> params) = 0;

    // Page `pageNo` (from 1) of `pageSize` rows. With pageNo or pageSize 0,
    // every matching row in one page. Writes "startIndex" and "pageSize" into
    // `params` when a page is returned. Nothing matching gives the empty page.
    //
    // The page is read before the count: a page that comes back short of
    // `pageSize` rows holds the last matching rows, so the total follows from
    // it and the count, a full scan of the matching rows, is not needed.
    QueryPage queryPage(const QString &sqlId, QMap<QString, QVariant> &params, int pageNo, int pageSize)
    {
        if (pageNo != 0 && pageSize != 0)
            return queryOnePage(sqlId, params, pageNo, pageSize);
        const QList<Model> items = dao->queryList(sqlId, params);
        if (items.isEmpty())
            return QueryPage();
        return QueryPage(0, items.size(), items.size(), items);
    }

protected:
    Dao *dao = nullptr;

private:
    QueryPage queryOnePage(const QString &sqlId, QMap<QString, QVariant> &params, int pageNo, int pageSize)
    {
        const int startIndex = (pageNo - 1) * pageSize;
        QMap<QString, QVariant> paged = params;
        paged.insert(QStringLiteral("startIndex"), QString::number(startIndex));
        paged.insert(QStringLiteral("pageSize"), QString::number(pageSize));
        const QList<Model> items = dao->queryList(sqlId, paged);
        // Only a page that really was limited (the list honours startIndex and
        // pageSize) tells the total by being short.
        const bool limited = startIndex >= 0 && pageSize > 0;
        const bool shortPage = limited && !items.isEmpty() && items.size() < pageSize;
        const int total = shortPage ? startIndex + items.size()
                                 : dao->queryCount(sqlId + QStringLiteral("_count"), params);
        if (total <= 0)
            return QueryPage();
        params = paged;
        return QueryPage(startIndex, total, pageSize, items);
    }
};
