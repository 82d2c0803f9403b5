#pragma once

#include <QString>

// Packages the store never removes: those the dpkg status of the system
// root marks "Essential: yes", "Important: yes" or "Protected: yes", or of
// Priority "required" or "important" (the system needs them), and those on
// hold ("Status: hold ..."), whatever title a store server gives them. The
// root package script refuses them again, by the same rule.
namespace ProtectedPackages {

// Why a package is never removed; a later value wins over an earlier one
// when a package has several.
enum Guard : int {
    NotGuarded = 0,
    Needed,    // the system needs it
    Held,      // on hold
    Unreadable // the status file cannot be read: every package counts
};

// The guard of a package ("name:arch" is judged as "name"). The status
// file is read again only when it changed (its identity, size or time), at
// most 256 MiB of it, and read whole (a few milliseconds for a large
// system); safe on any thread. Call it once off the GUI thread before the
// GUI thread asks for many packages.
Guard guardOf(const QString &pkgName);
// Whether guardOf(pkgName) is not NotGuarded.
bool isProtected(const QString &pkgName);

} // namespace ProtectedPackages
