#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Paths inside the system root (ZUZUZOZO_ROOT, "/" on an installed system)
// and the files dpkg says an installed package ships there.
namespace PackageFiles {

// Where an absolute path really leads inside the system root, as the root's
// own processes would see it: "." and ".." are folded, and every symbolic
// link is followed as if the root were "/" (an absolute link target starts
// again at the root, never on the host). A path inside the root ("/usr/...");
// empty when a part of it is missing, the links loop, or it is not absolute.
QString realPath(const QString &absolutePath);

// The file on this machine for a path inside the root.
QString hostPath(const QString &pathInRoot);

// The target of a symbolic link inside the root, as written (an absolute
// one starts at the root); empty for anything else.
QString linkTarget(const QString &pathInRoot);

// Calls `visit` for each path in the dpkg file lists of an installed package
// (<info>/<pkg>.list, and <pkg>:<arch>.list for any architecture when the
// name carries none) until it returns false. A line longer than PATH_MAX is
// passed over whole, and a list is read no further than 64 MiB. False when the name is no
// package name or the package has no file list.
bool forEachFile(const QString &pkgName, const std::function<bool(const QString &)> &visit);

// What tells one state of the package's file lists from another: each
// list's name, size, modification time and file number, as dpkg leaves them (it
// writes a new list on every install, upgrade and removal). Empty for a
// package without a list.
QString listStamp(const QString &pkgName);

} // namespace PackageFiles
