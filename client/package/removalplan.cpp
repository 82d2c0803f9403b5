#include "client/package/removalplan.h"

#include "client/package/protectedpackages.h"

RemovalPlan RemovalPlan::fromOutcome(const QString &pkgName, const RemovalOutcome &outcome)
{
    RemovalPlan plan;
    plan.pkgName = pkgName;
    plan.problem = outcome.problem;
    if (plan.problem.isEmpty() && !outcome.changed.isEmpty())
        plan.problem = QStringLiteral("it would also install or change %1")
                           .arg(outcome.changed.join(QStringLiteral(", ")));
    // Only the asked copy itself: a copy of another architecture goes
    // along as any other package does.
    const QString asked = outcome.asked.isEmpty() ? pkgName : outcome.asked;
    for (const QString &name : outcome.removed) {
        if (name != asked)
            plan.others << name;
    }
    plan.others.sort();
    for (const QString &name : QStringList(pkgName) + plan.others) {
        if (ProtectedPackages::isProtected(name))
            plan.needed << name;
    }
    return plan;
}
