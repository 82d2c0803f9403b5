#include "client/package/removalplan.h"

#include "client/package/protectedpackages.h"

namespace {

bool samePackage(const QString &a, const QString &b)
{
    return a.section(QLatin1Char(':'), 0, 0) == b.section(QLatin1Char(':'), 0, 0);
}

} // namespace

RemovalPlan RemovalPlan::fromOutcome(const QString &pkgName, const RemovalOutcome &outcome)
{
    RemovalPlan plan;
    plan.pkgName = pkgName;
    plan.problem = outcome.problem;
    plan.changed = outcome.changed;
    for (const QString &name : outcome.removed) {
        if (!samePackage(name, pkgName))
            plan.others << name;
    }
    plan.others.sort();
    for (const QString &name : QStringList(pkgName) + plan.others) {
        const ProtectedPackages::Guard guard = ProtectedPackages::guardOf(name);
        if (guard == ProtectedPackages::Held)
            plan.held << name;
        else if (guard == ProtectedPackages::Needed)
            plan.needed << name;
        else if (guard == ProtectedPackages::Unreadable && plan.problem.isEmpty())
            plan.problem = QStringLiteral("the dpkg status cannot be read");
    }
    return plan;
}
