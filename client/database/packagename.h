#pragma once

#include <QString>

// True when `name` is a well-formed Debian package name: a lower-case letter
// or digit followed by at least one of [a-z0-9+.-]. With `allowArch` an
// architecture qualifier (":amd64") may follow. Names that arrive from
// outside (over the bus, from the server) go through this before they are
// used to build a path or a command.
bool isValidPackageName(const QString &name, bool allowArch = true);

// The package `name` names, without its architecture qualifier (":i386").
QString packageWithoutArch(const QString &name);

// When the package was installed, in milliseconds since the epoch: the
// creation time of its dpkg file list, else the current time. Names that are
// not valid Debian package names (optionally with ":arch") are refused with a
// warning and give the current time.
qint64 packageInstallTime(const QString &packageName);

// The same, with dpkg's info directory given (for callers that ask for many
// packages at once).
qint64 packageInstallTime(const QString &packageName, const QString &dpkgInfoDir);
