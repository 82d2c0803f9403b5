#pragma once

#include <QString>
#include <QStringList>

#include "tests/support/aptroot.h"

// The store package as scripts/build-deb.sh built it for the tests (the
// UpdaterDebs fixture, with the stand-in client as pril-zuzuzozo), and a
// temporary root prepared to take it.
namespace UpdaterDebs {

QString appDir(); // "/opt/apps/pril-zuzuzozo"
// The built package of `version` ("1.9.0-1" or "2.0.0-1").
QString deb(const QString &version);
// A field of a package's control data.
QString controlField(const QString &debFile, const QString &field);

// Lists every package the store package depends on as installed in the
// root's dpkg status (the first alternative of each dependency).
bool addDependencies(const TestApt::AptRoot &root, const QString &debFile);

// dpkg with the root's admin directory, maintainer scripts run outside it
// with DPKG_ROOT set. Exit code; output in `output`.
int dpkg(const TestApt::AptRoot &root, const QStringList &args, QByteArray *output = nullptr);

// The installed version of the store package in the root ("" when none).
QString installedVersion(const TestApt::AptRoot &root);

// Existence, kind, size and modification time of every path the package
// installs or its scripts write, on the real system: to see that a run
// inside a temporary root changed nothing outside it.
QStringList systemSnapshot();

} // namespace UpdaterDebs
