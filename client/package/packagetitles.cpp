#include "client/package/packagetitles.h"

#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"

#include <QSet>
#include <QVariantList>

namespace {

// Names per statement, well below SQLite's limit of bound values.
const int NamesPerRead = 500;
// Installed-driver rows read at most (any local user can write the table).
const int DriverRowsRead = 20000;

// False once a read gave up waiting for the database lock or `stopped` says so.
class LookUpBudget
{
public:
    explicit LookUpBudget(const std::function<bool()> &stopped)
        : m_stopped(stopped)
        , m_giveUps(operationLockGiveUps())
    {
    }
    bool left() const { return !m_stopped() && operationLockGiveUps() == m_giveUps; }

private:
    std::function<bool()> m_stopped;
    quint64 m_giveUps;
};

// Titles of installed apps, by bare package name.
void readAppTitles(const QStringList &bare, LookUpBudget &budget, QHash<QString, QString> *titles)
{
    for (int i = 0; i < bare.size() && budget.left(); i += NamesPerRead) {
        QVariantList names;
        for (const QString &name : bare.mid(i, NamesPerRead))
            names << name;
        QVariantList rows;
        SoftwareDao().listByPackages(rows, names);
        for (const QVariant &row : qAsConst(rows)) {
            const SoftwareModel app = row.value<SoftwareModel>();
            if (!app.title.isEmpty())
                titles->insert(app.packageName, app.title);
        }
    }
}

// Names of installed drivers not titled yet, by bare package name.
void readDriverNames(const QSet<QString> &wanted, LookUpBudget &budget, QHash<QString, QString> *titles)
{
    if (wanted.isEmpty() || !budget.left())
        return;
    QVariantList rows;
    DriverDao().listDrivers(rows, nullptr, DriverRowsRead, 0);
    for (const QVariant &row : qAsConst(rows)) {
        const DriverModel driver = row.value<DriverModel>();
        if (wanted.contains(driver.package_name) && !driver.drive_name.isEmpty()
            && !titles->contains(driver.package_name))
            titles->insert(driver.package_name, driver.drive_name);
    }
}

} // namespace

namespace PackageTitles {

QHash<QString, QString> lookUp(const QStringList &pkgNames, const std::function<bool()> &stopped)
{
    QSet<QString> bare;
    for (const QString &name : pkgNames)
        bare.insert(packageWithoutArch(name));
    LookUpBudget budget(stopped);
    QHash<QString, QString> byBare;
    readAppTitles(bare.values(), budget, &byBare);
    QSet<QString> untitled;
    for (const QString &name : qAsConst(bare)) {
        if (!byBare.contains(name))
            untitled.insert(name);
    }
    readDriverNames(untitled, budget, &byBare);
    QHash<QString, QString> titles;
    for (const QString &name : pkgNames) {
        const QString title = byBare.value(packageWithoutArch(name));
        if (!title.isEmpty())
            titles.insert(name, title);
    }
    return titles;
}

} // namespace PackageTitles
