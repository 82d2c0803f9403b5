#pragma once

#include <QString>
#include <QVariantList>

// What the service records when the client reports an installed or removed
// package or an ignored upgrade. Every step goes through the data-access
// classes of the local store database; failures are logged there. Each
// answers false when a write it had to make failed (true when there was
// nothing to record).
namespace PackageRecords {

// An installed row is set to status 3 (an application's cv becomes its nv);
// without one, a row is built from the application catalogue, else from the
// driver catalogue (every drive_info row of the package).
bool installedApp(const QString &pkgName);
// Deletes the package's installed-software and installed-driver rows.
bool removedApp(const QString &pkgName);
// Stores `ignoreVer` as the ignored version of the application row, else of
// the driver rows; nothing when the package has neither.
bool ignoreAppUpgrade(const QString &pkgName, const QString &ignoreVer);
// Installed-driver rows (DriverModel) built from the driver catalogue; false
// only for an empty name.
bool collectDriverRecords(const QString &pkgName, QVariantList &list);

} // namespace PackageRecords
