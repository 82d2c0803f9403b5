#pragma once

#include "client/package/packageengine.h"

#include <QString>
#include <QStringList>

// What removing one package through the store would take, worked out before
// the user is asked (TaskManager::planRemoval). The question names the
// other packages; a confirmed removal hands them on with the package
// (TaskManager::removePackage), and the root package script removes exactly
// those or nothing.
struct RemovalPlan
{
    QString pkgName;
    // The other packages that would go with it, sorted.
    QStringList others;
    // Of the package and the others, those the system needs, or all of them
    // while the dpkg status cannot be read (ProtectedPackages).
    QStringList needed;
    // Of the package and the others, those on hold.
    QStringList held;
    // The packages the removal would install or change as well.
    QStringList changed;
    // Not empty: no outcome could be worked out.
    QString problem;

    bool allowed() const
    {
        return problem.isEmpty() && needed.isEmpty() && held.isEmpty() && changed.isEmpty();
    }

    // The plan of `pkgName` from the engine's outcome.
    static RemovalPlan fromOutcome(const QString &pkgName, const RemovalOutcome &outcome);
};
