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
    // `params` when paging. Nothing matching gives the empty page.
    QueryPage queryPage(const QString &sqlId, QMap<QString, QVariant> &params, int pageNo, int pageSize)
    {
        if (pageNo != 0 && pageSize != 0) {
            const int total = dao->queryCount(sqlId + QStringLiteral("_count"), params);
            if (total <= 0)
                return QueryPage();
            const int startIndex = (pageNo - 1) * pageSize;
            params.insert(QStringLiteral("startIndex"), QString::number(startIndex));
            params.insert(QStringLiteral("pageSize"), QString::number(pageSize));
            return QueryPage(startIndex, total, pageSize, dao->queryList(sqlId, params));
        }
        const QList<Model> items = dao->queryList(sqlId, params);
        if (items.isEmpty())
            return QueryPage();
        return QueryPage(0, items.size(), items.size(), items);
    }

protected:
    Dao *dao = nullptr;
};
