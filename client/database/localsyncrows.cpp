#include "client/database/localsyncrows.h"

#include "client/database/catalogrows.h"
#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/idriverdao.h"
#include "client/database/softwaredao.h"
#include "client/database/tablecolumns.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Names bound into one "in (...)" list, well below SQLite's variable limit.
const int kNamesPerStatement = 500;

// 64-bit FNV-1a, enough to tell whether a row's columns changed.
class Digest
{
public:
    void add(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i)
            m_value = (m_value ^ bytes[i]) * 1099511628211ULL;
    }
    void add(qint64 number) { add(&number, sizeof number); }
    // The length first, so that no two lists of texts run together alike.
    void add(const QString &text)
    {
        add(qint64(text.size()));
        add(text.constData(), size_t(text.size()) * sizeof(QChar));
    }
    quint64 value() const { return m_value; }

private:
    quint64 m_value = 14695981039346656037ULL;
};

// Sorts rows by name (stable, so rows of one name stay in the order read)
// and keeps the last row of each name. Sorting here is cheaper than asking
// SQLite for the order, which would visit the table in index order.
template <typename Row, typename Name>
void sortKeepingLast(std::vector<Row> &rows, Name name)
{
    const auto byName = [&name](const Row &a, const Row &b) { return name(a) < name(b); };
    if (!std::is_sorted(rows.begin(), rows.end(), byName))
        std::stable_sort(rows.begin(), rows.end(), byName);
    // Reversed, std::unique keeps the first of each run: the last one read.
    const auto sameName = [&name](const Row &a, const Row &b) { return name(a) == name(b); };
    const auto firstKept = std::unique(rows.rbegin(), rows.rend(), sameName).base();
    rows.erase(rows.begin(), firstKept);
}

// Runs `sql` on the open connection `db` and hands every row to `onRow`;
// true only when the statement ran and the last row was reached.
template <typename OnRow>
bool readRows(const QSqlDatabase &db, const char *sql, OnRow onRow, const QStringList &values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(sql));
    for (const QString &value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        qWarning() << "local sync:" << sql << "failed:" << q.lastError().text();
        return false;
    }
    while (q.next())
        onRow(q);
    if (q.lastError().isValid()) {
        qWarning() << "local sync: reading the rows of" << sql << "failed:" << q.lastError().text();
        return false;
    }
    return true;
}

bool cannotOpen(const QString &connection, const char *sql)
{
    qWarning() << "local sync: cannot open" << connection << "to run:" << sql;
    return false;
}

// Runs `sql` as one data-access operation on `connection` and hands every row
// to `onRow`; true only when the statement ran and the last row was reached.
template <typename OnRow>
bool readEveryRow(const QString &connection, const char *sql, OnRow onRow, const QStringList &values = {})
{
    DaoOperation op(connection, nullptr);
    return op.isOpen() ? readRows(op.db(), sql, onRow, values) : cannotOpen(connection, sql);
}

// As readEveryRow for a whole table read into `out`, which is first sized
// to the table's rows (counted in the same transaction): grown by doubling,
// a hundred thousand rows would take up to twice their room, and the old
// and new blocks at once while it grows.
template <typename Row, typename OnRow>
bool readWholeTable(const QString &connection, const char *table, const char *sql, std::vector<Row> &out,
                    OnRow onRow)
{
    DaoOperation op(connection, nullptr);
    if (!op.isOpen())
        return cannotOpen(connection, sql);
    const QByteArray count = QByteArray("select count(1) from ") + table;
    readRows(op.db(), count.constData(), [&out](const QSqlQuery &q) {
        out.reserve(out.size() + size_t(qMax(0LL, q.value(0).toLongLong())));
    });
    return readRows(op.db(), sql, onRow);
}

} // namespace

QString TextPool::kept(const QString &text)
{
    return *m_texts.insert(text);
}

void TextPool::keepNames(std::vector<QString> names)
{
    if (!std::is_sorted(names.cbegin(), names.cend()))
        std::sort(names.begin(), names.end());
    m_names = std::move(names);
    m_next = 0;
}

QString TextPool::sharedName(const QString &name) const
{
    const size_t count = m_names.size();
    size_t low = 0;
    size_t high = count;
    if (m_next < count && m_names[m_next] < name) {
        low = m_next + 1;
        for (size_t step = 1;; step *= 2) {
            const size_t probe = low + step - 1;
            if (probe >= count || !(m_names[probe] < name)) {
                high = std::min(count, probe + 1);
                break;
            }
            low = probe + 1;
        }
    }
    const auto found = std::lower_bound(m_names.cbegin() + low, m_names.cbegin() + high, name);
    const size_t at = size_t(found - m_names.cbegin());
    if (found == m_names.cend() || *found != name) {
        m_next = at > 0 ? at - 1 : 0;
        return name;
    }
    m_next = at;
    return *found;
}

namespace LocalSyncRows {

quint64 catalogueDigest(const SoftwareModel &row)
{
    Digest digest;
    digest.add(row.softwareId);
    digest.add(row.title);
    digest.add(row.cmd);
    digest.add(qint64(row.method));
    digest.add(row.categoryId);
    digest.add(qint64(row.sys));
    digest.add(row.short_desc);
    digest.add(row.en_title);
    digest.add(row.en_desc);
    digest.add(row.iconPath);
    return digest.value();
}

quint64 versionsDigest(const QString &cv, const QString &nv)
{
    Digest digest;
    digest.add(cv);
    digest.add(nv);
    return digest.value();
}

SoftwareModel catalogueColumns(const ISoftwareModel &catalogue)
{
    SoftwareModel row = softwareRowFromCatalogue(catalogue);
    row.en_title = catalogue.en_title;
    row.en_desc = catalogue.en_desc;
    row.iconPath = catalogue.iconPath;
    return row;
}

bool readInstalledApps(std::vector<InstalledAppRow> &out, const TextPool &names)
{
    // A row holding a text over its bound (written by an older store or by
    // any local user) compares as changed, so that the pass rewrites it.
    static const TableColumns::List<SoftwareModel> written = TableColumns::installed().only(
        {"packageName", "title", "cv", "nv", "cmd", "short_desc", "en_title", "en_desc", "iconPath"});
    QSet<QString> overlong;
    const QByteArray marks = written.selectOversize("vam_installed_software", "packageName").toLatin1();
    readEveryRow(QStringLiteral("db_connection"), marks.constData(), [&overlong](const QSqlQuery &q) {
        if (!written.oversize(q).isEmpty())
            overlong.insert(q.value(0).toString());
    });
    const QByteArray sql = TableColumns::installed().select("vam_installed_software").toLatin1();
    const bool read = readWholeTable(
        QStringLiteral("db_connection"), "vam_installed_software", sql.constData(), out,
        [&out, &names, &overlong](const QSqlQuery &q) {
            const SoftwareModel row = installedSoftwareFromRow(q);
            const quint64 digest = overlong.contains(row.packageName) ? 0 : catalogueDigest(row);
            out.push_back({names.sharedName(row.packageName), digest, versionsDigest(row.cv, row.nv), row.size,
                           row.status, row.record});
        });
    sortKeepingLast(out, [](const InstalledAppRow &row) -> const QString & { return row.packageName; });
    return read;
}

namespace {

// The catalogue columns an installed row takes, with the name and version.
const TableColumns::List<ISoftwareModel> &catalogueColumnList()
{
    static const TableColumns::List<ISoftwareModel> list = TableColumns::catalogue().only(
        {"software", "id", "title", "size", "cversion", "status", "categoryId", "cmd", "method", "isSys",
         "short_desc", "en_title", "en_desc", "iconPath"});
    return list;
}

// Logs, one line each, the rows that `sql` (made by selectOversize with the
// package name as key) finds with a text over its bound.
template <typename Model>
bool logOversize(const QString &connection, const TableColumns::List<Model> &columns, const QByteArray &sql,
                 const QStringList &values = {})
{
    return readEveryRow(connection, sql.constData(), [&columns](const QSqlQuery &q) {
        const QStringList oversize = columns.oversize(q);
        if (!oversize.isEmpty())
            qWarning().noquote() << "local sync: the catalogue's" << oversize.join(QStringLiteral(", ")) << "of"
                                 << q.value(0).toString() << "is longer than the store takes; left empty";
    }, values);
}

} // namespace

bool readCatalogueApps(std::vector<CatalogueAppRow> &out, TextPool &pool)
{
    const auto keep = [&out, &pool](const QSqlQuery &q) {
        const ISoftwareModel m = catalogueColumnList().read(q);
        out.push_back({pool.sharedName(m.software), catalogueDigest(catalogueColumns(m)), pool.kept(m.cversion), m.size,
                       m.status});
    };
    const QByteArray sql = catalogueColumnList().select("isoftware").toLatin1();
    const bool read =
        readWholeTable(QStringLiteral("all_software_desc_connection"), "isoftware", sql.constData(), out, keep);
    sortKeepingLast(out, [](const CatalogueAppRow &row) -> const QString & { return row.software; });
    return read;
}

bool readCatalogueApps(const QStringList &names, QHash<QString, ISoftwareModel> &out)
{
    for (int first = 0; first < names.size(); first += kNamesPerStatement) {
        const QStringList part = names.mid(first, kNamesPerStatement);
        QStringList placeholders;
        for (int i = 0; i < part.size(); ++i)
            placeholders << QStringLiteral("?");
        const QByteArray where = " where software in (" + placeholders.join(QLatin1Char(',')).toLatin1() + ")";
        const QByteArray sql = catalogueColumnList().select("isoftware").toLatin1() + where;
        const auto keep = [&out](const QSqlQuery &q) {
            const ISoftwareModel m = catalogueColumnList().read(q);
            out.insert(m.software, m);
        };
        const QString connection = QStringLiteral("all_software_desc_connection");
        if (!readEveryRow(connection, sql.constData(), keep, part)
            || !logOversize(connection, catalogueColumnList(),
                            catalogueColumnList().selectOversize("isoftware", "software").toLatin1() + where, part))
            return false;
    }
    return true;
}

bool updateApps(const QVariantList &rows)
{
    DaoOperation op(QStringLiteral("db_connection"), nullptr);
    if (!op.isOpen())
        return false;
    const char sql[] = "update vam_installed_software set softwareId = ?, title = ?, cv = ?, nv = ?, size = ?, "
                       "status = ?, cmd = ?, method = ?, categoryId = ?, sys = ?, short_desc = ?, record = ?, "
                       "en_title = ?, en_desc = ?, iconPath = ? where packageName = ?";
    const auto bind = [](QSqlQuery &q, const SoftwareModel &m) {
        for (const QVariant &value : {QVariant(m.softwareId), QVariant(m.title), QVariant(m.cv), QVariant(m.nv),
                                      QVariant(m.size), QVariant(int(m.status)), QVariant(m.cmd),
                                      QVariant(int(m.method)), QVariant(m.categoryId), QVariant(int(m.sys)),
                                      QVariant(m.short_desc), QVariant(int(m.record)), QVariant(m.en_title),
                                      QVariant(m.en_desc), QVariant(m.iconPath), QVariant(m.packageName)})
            q.addBindValue(value);
    };
    DaoQuery::executeEach<SoftwareModel>(op.db(), sql, rows, bind);
    return true;
}

bool readInstalledDrivers(QHash<QString, DriverModel> &out)
{
    static const TableColumns::List<DriverModel> columns = TableColumns::installedDrivers().only(
        {"package_name", "size", "status", "cv", "nv", "dversion", "installedtime", "ignored"});
    // Oldest install last, as the driver list orders them.
    const QByteArray sql = columns.select("vam_installed_drive").toLatin1() + " order by installedTime desc";
    return readEveryRow(QStringLiteral("drv_connection"), sql.constData(), [&out](const QSqlQuery &q) {
        const DriverModel row = columns.read(q);
        out.insert(row.package_name, row);
    });
}

bool readDriverCatalogue(QHash<QString, IDriverModel> &out)
{
    const TableColumns::List<IDriverModel> &columns = TableColumns::driverCatalogue();
    const QString connection = QStringLiteral("drv2_connection");
    const QByteArray sql = columns.select("drive_info").toLatin1();
    return readEveryRow(connection, sql.constData(),
                        [&out, &columns](const QSqlQuery &q) {
                            const IDriverModel row = columns.read(q);
                            out.insert(row.package_name, row);
                        })
        && logOversize(connection, columns, columns.selectOversize("drive_info", "package_name").toLatin1());
}

} // namespace LocalSyncRows
