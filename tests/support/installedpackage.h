#pragma once

#include "tests/support/testenv.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace TestEnv {

// A package's files as dpkg leaves them in a temporary root: each written
// below it (one that starts with "#!" made executable), and each named, with
// its parent directories and the paths of `alsoListed` (links made by the
// test, say), in the file list /var/lib/dpkg/info/<listName>.list
// ("zz-app", or "zz-app:amd64").
bool installPackage(const TempRoot &root, const QString &listName, const QMap<QString, QByteArray> &files,
                    const QStringList &alsoListed = {});

} // namespace TestEnv
