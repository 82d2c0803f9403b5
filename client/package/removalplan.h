#pragma once

#include "client/package/packageengine.h"

#include <QHash>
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
    // The other packages that would go with it, sorted; a copy of the
    // package for another architecture ("libzz1:i386") among them.
    QStringList others;
    // The titles the store knows of the others, by package name as in
    // `others` (TaskManager::planRemoval).
    QHash<QString, QString> titles;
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
