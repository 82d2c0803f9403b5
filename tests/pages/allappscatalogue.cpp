/*
 * Builds test catalogues from the JSON file shipped with the sample server, and category replies
 * in the same entry format. write() loads that file, appends categories, moves some apps into
 * them, then adds copies and saves the result elsewhere. Apps are moved before copies exist,
 * because the search runs from the end of the array and would otherwise pick up copies. Numbering
 * of added categories rests on one shared constant, so firstEmptyCategory() matches write() when
 * both get the same filledNew.
 */
#include "tests/pages/allappscatalogue.h"

#include "tests/support/testenv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AllAppsCatalogue {

const char *const kCategoryPath = "/VAM_DudoDavuDevozu/category/softwareCategory/queryAllList";

namespace {

const int kShippedCategories = 8;

QJsonObject category(int id)
{
    return QJsonObject{{"id", QString::number(id)},
                       {"title", QStringLiteral("类别%1").arg(id)},
                       {"entitle", QStringLiteral("Category %1").arg(id)},
                       {"path", QStringLiteral("category%1").arg(id)},
                       {"createdTime", 1600000000 + id},
                       {"modifiedTime", 1700000000 + id}};
}

// Moves one app of categories 8 and 7 (taken from the end) into each of
// the first `filledNew` added categories.
void fillNewCategories(QJsonArray &apps, int filledNew)
{
    int moved = 0;
    for (int i = apps.size() - 1; i >= 0 && moved < filledNew; --i) {
        QJsonObject app = apps.at(i).toObject();
        const QString cat = app.value("categoryId").toString();
        // A missing status counts as on the shelf, as in appsOnShelf(). Skipped apps don't advance
        // `moved`.
        if ((cat != "8" && cat != "7") || app.value("status").toInt(1) != 1)
            continue;
        // The last matching app goes to category 9, the next one found to 10, and so on.
        const int target = kShippedCategories + 1 + moved++;
        app["categoryId"] = QString::number(target);
        app["categoryName"] = QStringLiteral("类别%1").arg(target);
        apps[i] = app;
    }
}

void addCopies(QJsonArray &apps, int extraApps)
{
    // Taken before the loop appends, so k % shipped cycles through the original entries and never
    // copies a copy.
    const int shipped = apps.size();
    for (int k = 0; k < extraApps; ++k) {
        QJsonObject app = apps.at(k % shipped).toObject();
        app["id"] = QString::number(5000 + k);
        app["software"] = QStringLiteral("zz-extra-%1").arg(k);
        app["title"] = app.value("title").toString() + QString::number(k);
        // k = 0 gives category 1, k = 7 gives 8 and k = 8 gives 1 again, so added categories get
        // no copies.
        app["categoryId"] = QString::number(1 + k % kShippedCategories);
        app["status"] = 1;
        app["isException"] = 0;
        apps.append(app);
    }
}

} // namespace

// Returns -1 when the file cannot be opened; content that does not parse counts as 0.
int appsOnShelf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QJsonValue &app : QJsonDocument::fromJson(file.readAll()).object().value("apps").toArray())
        n += app.toObject().value("status").toInt(1) == 1;
    return n;
}

// With filledNew 2, categories 9 and 10 are filled and the result is "11", which write() creates
// only if `categories` is at least 11.
QString firstEmptyCategory(int filledNew)
{
    return QString::number(kShippedCategories + 1 + filledNew);
}

bool write(const QString &path, int categories, int filledNew, int extraApps)
{
    QFile shipped(TestEnv::sourceDir() + QStringLiteral("/tools/sample-server/catalogue.json"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QJsonObject data = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonArray cats = data.value("categories").toArray();
    for (int id = kShippedCategories + 1; id <= categories; ++id)
        cats.append(category(id));
    data["categories"] = cats;
    QJsonArray apps = data.value("apps").toArray();
    fillNewCategories(apps, filledNew);
    addCopies(apps, extraApps);
    data["apps"] = apps;
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && out.write(QJsonDocument(data).toJson(QJsonDocument::Compact)) > 0;
}

QByteArray categoryReply(int n)
{
    QJsonArray list;
    for (int i = 1; i <= n; ++i)
        list.append(category(i));
    const QJsonObject reply{{"code", 200}, {"message", "success"}, {"result", list}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace AllAppsCatalogue
