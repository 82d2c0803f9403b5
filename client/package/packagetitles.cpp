#include "client/package/packagetitles.h"

#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"

#include <QSet>

namespace {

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

} // namespace

namespace PackageTitles {

QHash<QString, QString> lookUp(const QStringList &pkgNames, const std::function<bool()> &stopped)
{
    QSet<QString> bare;
    for (const QString &name : pkgNames)
        bare.insert(packageWithoutArch(name));
    LookUpBudget budget(stopped);
    QHash<QString, QString> byBare;
    if (budget.left())
        byBare = SoftwareDao().titlesByPackages(bare.values());
    QStringList untitled;
    for (const QString &name : qAsConst(bare)) {
        if (!byBare.contains(name))
            untitled << name;
    }
    if (!untitled.isEmpty() && budget.left())
        byBare.insert(DriverDao().namesByPackages(untitled));
    QHash<QString, QString> titles;
    for (const QString &name : pkgNames) {
        const QString title = byBare.value(packageWithoutArch(name));
        if (!title.isEmpty())
            titles.insert(name, title);
    }
    return titles;
}

} // namespace PackageTitles
