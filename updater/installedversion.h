#pragma once

#include <QByteArray>
#include <QString>

namespace Updater {

// The version of `package` in a dpkg status text, counted only when dpkg has
// it "install ok installed" (a package removed with its configuration files
// left has no version); empty otherwise.
QString installedVersionIn(const QByteArray &dpkgStatus, const QString &package);

// The installed version of the store package zeb-zuzuzozo, read from the
// dpkg status file (ZUZUZOZO_ROOT honoured); empty when it is not installed.
QString getInstalledVersion();

} // namespace Updater
