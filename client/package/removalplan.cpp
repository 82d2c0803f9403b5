/*
 * Turns the engine's removal outcome into the plan the user is asked about: it separates the asked
 * package from those that go along, then sorts both by their protection.
 */
#include "client/package/removalplan.h"

#include "client/package/protectedpackages.h"

RemovalPlan RemovalPlan::fromOutcome(const QString &pkgName, const RemovalOutcome &outcome)
{
    RemovalPlan plan;
    plan.pkgName = pkgName;
    plan.problem = outcome.problem;
    plan.changed = outcome.changed;
    plan.presence = outcome.presence;
    // Only the asked copy itself: a copy of another architecture goes
    // along as any other package does.
    const QString asked = outcome.asked.isEmpty() ? pkgName : outcome.asked;
    plan.target = asked;
    for (const QString &name : outcome.removed) {
        if (name != asked)
            plan.others << name;
    }
    plan.others.sort();
    // The package itself is checked first, under pkgName rather than the target; an unreadable
    // status never replaces a problem the engine reported.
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
