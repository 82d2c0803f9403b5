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
    // The package as the removal names it: pkgName (a bare name is the
    // native copy), "name:arch" of the native copy when a copy of another
    // architecture goes with it, or the copy of another architecture left
    // installed when the native one is not. Empty: pkgName.
    QString target;
    // The other packages that would go with it, sorted; a copy of the
    // package for another architecture ("libzz1:i386") among them.
    QStringList others;
    // The titles the store knows of the others, by package name as in
    // `others` (TaskManager::planRemoval).
    QHash<QString, QString> titles;
    // Of the package and the others, those the system needs (ProtectedPackages).
    QStringList needed;
    // Of the package and the others, those on hold.
    QStringList held;
    // The packages the removal would install or change as well.
    QStringList changed;
    // Not empty: no outcome could be worked out, or the dpkg status cannot
    // be read (then no package counts as safe to remove).
    QString problem;

    // What the dpkg status holds of the package: only an installed one is
    // offered for removal.
    PackagePresence presence = PackagePresence::NotLookedUp;

    bool allowed() const
    {
        return problem.isEmpty() && presence == PackagePresence::Installed && needed.isEmpty()
               && held.isEmpty() && changed.isEmpty();
    }

    // The package is no longer installed (unknown, only provided, or only
    // its configuration files left): a removal asked again has nothing left
    // to do. Not so for a pattern such as "name:any", which names no copy.
    bool gone() const
    {
        return problem.isEmpty()
               && (presence == PackagePresence::NotInstalled || presence == PackagePresence::OnlyProvided
                   || presence == PackagePresence::ConfigFiles);
    }

    // The package as the removal names it (target, else pkgName).
    QString targetName() const { return target.isEmpty() ? pkgName : target; }

    // The plan of `pkgName` from the engine's outcome.
    static RemovalPlan fromOutcome(const QString &pkgName, const RemovalOutcome &outcome);
};
