// Writes the catalogue database files that the sample store server puts into
// its data archive, from the sample catalogue JSON:
//   dudodavudevozu2.db  isoftware (the app catalogue) and version
//   dudodavudevozu3.db  vam_software_category
//   drivecenter2.db     drive_info (the driver catalogue)
// The tables come from the database library's schema, so they match what the
// programs create and read.
#include "client/database/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace {

struct Target
{
    const char *connection;
    const char *file;
};

const Target kTargets[] = {
    {"db2_connection", "dudodavudevozu2.db"},
    {"db3_connection", "dudodavudevozu3.db"},
    {"drv2_connection", "drivecenter2.db"},
};

// The data version of the archive; only the catalogue file carries it.
const char kVersionTable[] =
    "CREATE TABLE IF NOT EXISTS version (version bigint(20) NOT NULL, updatedTime varchar(32))";

QString pictureUrl(const QString &base, const QString &kind, const QString &name)
{
    return base + QStringLiteral("/images/") + kind + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".png");
}

// Inserts one row by column name; values are bound, never spliced.
bool insertRow(QSqlDatabase &db, const QString &table, const QVariantMap &row)
{
    QStringList names, marks;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        q.addBindValue(it.value());
    if (!q.exec()) {
        qWarning() << "insert into" << table << "failed:" << q.lastError().text();
        return false;
    }
    return true;
}

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

bool writeCatalogue(QSqlDatabase &db, const QJsonObject &cat, const QString &base)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(kVersionTable)))
        return false;
    q.prepare(QStringLiteral("INSERT INTO version (version, updatedTime) VALUES (?, ?)"));
    q.addBindValue(cat.value(QStringLiteral("dataVersion")).toVariant().toLongLong());
    q.addBindValue(QStringLiteral("2024-06-01 00:00:00"));
    if (!q.exec())
        return false;
    const QString repo = base + QStringLiteral("/repo");
    for (const QJsonValue &v : cat.value(QStringLiteral("apps")).toArray()) {
        const QJsonObject a = v.toObject();
        auto s = [&a](const char *k) { return a.value(QLatin1String(k)).toVariant().toString(); };
        auto n = [&a](const char *k) { return a.value(QLatin1String(k)).toVariant().toLongLong(); };
        const QVariantMap row = {
            {"software", s("software")}, {"id", n("id")}, {"title", s("title")},
            {"size", n("size")}, {"cversion", s("cversion")}, {"checkedTime", n("checkedTime")},
            {"short_desc", firstLine(s("description"))}, {"score", n("score")},
            {"ratercount", n("ratercount")}, {"status", n("status")},
            {"categoryId", n("categoryId")}, {"recommend", n("recommend")},
            {"presenter", s("persenter")}, {"auditor", s("auditor")}, {"verified", n("verified")},
            {"origin", s("origin")}, {"downloadedCount", n("downloadedCount")},
            {"totalDownloadedCount", n("totalDownloadedCount")}, {"cmd", s("cmd")},
            {"method", n("method")}, {"prevDownloadedCount", n("prevDownloadedCount")},
            {"totalUninstalledCount", n("totalUninstalledCount")}, {"isSys", n("isSys")},
            {"isLocalSource", n("isLocalSource")}, {"presentercomment", QString()},
            {"archiveurl", repo}, {"component", QStringLiteral("main")}, {"company", s("company")},
            {"author", s("author")}, {"homepage", s("homepage")}, {"long_desc", s("description")},
            {"en_title", s("entitle")}, {"en_desc", s("endescription")},
            {"iconPath", pictureUrl(base, QStringLiteral("icons"), s("software"))},
        };
        if (!insertRow(db, QStringLiteral("isoftware"), row))
            return false;
    }
    return true;
}

bool writeCategories(QSqlDatabase &db, const QJsonObject &cat)
{
    for (const QJsonValue &v : cat.value(QStringLiteral("categories")).toArray()) {
        const QJsonObject c = v.toObject();
        const QVariantMap row = {
            {"id", c.value(QStringLiteral("id")).toVariant().toLongLong()}, {"pid", 0},
            {"title", c.value(QStringLiteral("title")).toString()},
            {"path", c.value(QStringLiteral("path")).toString()},
            {"modifiedtime", c.value(QStringLiteral("modifiedTime")).toVariant().toLongLong()},
            {"createdtime", c.value(QStringLiteral("createdTime")).toVariant().toLongLong()},
        };
        if (!insertRow(db, QStringLiteral("vam_software_category"), row))
            return false;
    }
    return true;
}

bool writeDrivers(QSqlDatabase &db, const QJsonObject &cat, const QString &base)
{
    for (const QJsonValue &v : cat.value(QStringLiteral("drivers")).toArray()) {
        const QJsonObject d = v.toObject();
        auto s = [&d](const char *k) { return d.value(QLatin1String(k)).toVariant().toString(); };
        auto n = [&d](const char *k) { return d.value(QLatin1String(k)).toVariant().toLongLong(); };
        const QVariantMap row = {
            {"id", n("id")}, {"category_id", n("categoryId")}, {"drive_name", s("driveName")},
            {"package_name", s("packageName")}, {"dversion", s("version")}, {"size", n("size")},
            {"model", s("model")}, {"star", n("star")}, {"company", s("company")}, {"pril", s("pril")},
            {"descript", s("descript")}, {"create_date", n("createTime")},
            {"auth_date", n("authTime")}, {"cert_no", s("certNo")},
            {"totalDownloadedCount", n("totalDownloadedCount")},
            {"iconPath", pictureUrl(base, QStringLiteral("icons"), s("packageName"))},
        };
        if (!insertRow(db, QStringLiteral("drive_info"), row))
            return false;
    }
    return true;
}

bool build(const QJsonObject &cat, const QString &outDir, const QString &base)
{
    QList<QSqlDatabase> dbs;
    for (const Target &t : kTargets) {
        const QString path = outDir + QLatin1Char('/') + QLatin1String(t.file);
        QFile::remove(path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(t.connection));
        db.setDatabaseName(path);
        if (!db.open()) {
            qWarning() << "cannot open" << path << db.lastError().text();
            return false;
        }
        dbs << db;
    }
    if (!Schema::createMissingTables(dbs))
        return false;
    bool ok = true;
    for (QSqlDatabase &db : dbs) {
        db.transaction();
        const QString name = db.connectionName();
        if (name == QLatin1String("db2_connection"))
            ok = ok && writeCatalogue(db, cat, base);
        else if (name == QLatin1String("db3_connection"))
            ok = ok && writeCategories(db, cat);
        else
            ok = ok && writeDrivers(db, cat, base);
        ok = db.commit() && ok;
        db.close();
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the sample catalogue database files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("catalogue"), QStringLiteral("Catalogue JSON file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Output directory."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("base-url"), QStringLiteral("Server address for picture URLs."),
                      QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8000")});
    parser.process(app);

    const QString outDir = parser.value(QStringLiteral("out"));
    QFile in(parser.value(QStringLiteral("catalogue")));
    if (outDir.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        qWarning() << "need --catalogue FILE (readable) and --out DIR";
        return 2;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &err);
    if (!doc.isObject()) {
        qWarning() << "catalogue is not a JSON object:" << err.errorString();
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        qWarning() << "cannot create" << outDir;
        return 1;
    }
    QString base = parser.value(QStringLiteral("base-url"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return build(doc.object(), outDir, base) ? 0 : 1;
}
