#pragma once

#include <QString>

// Packages the store never removes: those the dpkg status of the system
// root marks "Essential: yes" or "Protected: yes", or of Priority
// "required" or "important". The system needs them whatever title a store
// server gives them. The root package script refuses them again.
namespace ProtectedPackages {

// True for such a package ("name:arch" is judged as "name"), and for every
// package while the status file cannot be read. The status file is read
// again only when it changed (its identity, size or time), at most 256 MiB
// of it, and read whole (a few milliseconds for a large system); safe on any
// thread. Call it once off the GUI thread before the GUI thread asks for
// many packages.
bool isProtected(const QString &pkgName);

} // namespace ProtectedPackages
