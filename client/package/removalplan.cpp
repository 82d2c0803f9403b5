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
    if (plan.problem.isEmpty() && !outcome.changed.isEmpty())
        plan.problem = QStringLiteral("it would also install or change %1")
                           .arg(outcome.changed.join(QStringLiteral(", ")));
    for (const QString &name : outcome.removed) {
        if (!samePackage(name, pkgName))
            plan.others << name;
    }
    plan.others.sort();
    for (const QString &name : QStringList(pkgName) + plan.others) {
        if (ProtectedPackages::isProtected(name))
            plan.needed << name;
    }
    return plan;
}
