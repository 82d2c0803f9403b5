#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One row of the catalogue table isoftware, plus the fields that the catalogue
// lookups fill (installState, localStatus) and the search reads (keyword,
// sortField, sort).
struct ISoftwareModel
{
    QString software = QStringLiteral("");
    qint64 id = -1;
    QString title = QStringLiteral("");
    int size = -1;
    QString cversion = QStringLiteral("");
    qint64 checkedTime = -1;
    QString short_desc = QStringLiteral("");
    QString en_title = QStringLiteral("");
    QString en_desc = QStringLiteral("");
    double score = -1.0;
    qint64 ratercount = -1;
    short status = -1;
    short installState = -1; // not a column: the package's installed state
    qint64 categoryId = -1;
    int recommend = 0;
    QString presenter = QStringLiteral("");
    QString auditor = QStringLiteral("");
    short verified = -1;
    QString origin = QStringLiteral("");
    qint64 downloadedCount = -1;
    qint64 totalDownloadedCount = -1;
    QString cmd = QStringLiteral("");
    short method = -1;
    qint64 prevDownloadedCount = -1;
    qint64 totalUninstalledCount = -1;
    short isSys = 0;
    short isLocalSource = 0;
    QString presentercomment = QStringLiteral("");
    QString archiveurl = QStringLiteral("");
    QString component = QStringLiteral("");
    QString company = QStringLiteral("");
    QString author = QStringLiteral("");
    QString homepage = QStringLiteral("");
    QString long_desc = QStringLiteral("");
    QString iconPath = QStringLiteral("");
    short localStatus = 1;                 // not a column: status of the installed row
    QString keyword = QStringLiteral("");   // search input
    QString sortField = QStringLiteral(""); // search input
    QString sort = QStringLiteral("");      // search input
};

Q_DECLARE_METATYPE(ISoftwareModel)

// One page of catalogue rows. Not carried in QVariant.
struct QueryPage
{
    QueryPage() = default;
    QueryPage(int startIndex, int total, int pageSize, const QList<ISoftwareModel> &items)
        : pageSize(pageSize), startIndex(startIndex), items(items), total(total)
    {
    }

    int pageSize = 8;
    int startIndex = 0;             // index of the page's first row in the whole result
    QList<ISoftwareModel> items;
    int total = 0;                  // rows of the whole result
};
