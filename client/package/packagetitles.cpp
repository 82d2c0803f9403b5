#include "client/package/packagetitles.h"

#include "client/database/connection.h"
#include "client/database/installedtitles.h"
#include "client/database/packagename.h"

#include <QSet>

namespace {

// Whether the lookup is to end: a read of the database has given up
// waiting for its lock since the lookup began (what it would read next
// waits as long), or `stopped` says so.
class GivenUp
{
public:
    explicit GivenUp(const std::function<bool()> &stopped)
        : m_stopped(stopped)
        , m_giveUps(operationLockGiveUps())
    {
    }
    bool operator()() const { return m_stopped() || operationLockGiveUps() != m_giveUps; }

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
    const GivenUp givenUp(stopped);
    QHash<QString, QString> byBare;
    if (!givenUp())
        byBare = InstalledTitles::byPackage(InstalledTitles::Table::Apps, bare.values());
    QStringList untitled;
    for (const QString &name : qAsConst(bare)) {
        if (!byBare.contains(name))
            untitled << name;
    }
    if (!untitled.isEmpty() && !givenUp())
        byBare.insert(InstalledTitles::byPackage(InstalledTitles::Table::Drivers, untitled));
    QHash<QString, QString> titles;
    for (const QString &name : pkgNames) {
        const QString title = byBare.value(packageWithoutArch(name));
        if (!title.isEmpty())
            titles.insert(name, title);
    }
    return titles;
}

} // namespace PackageTitles
