#pragma once

#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/softwaremodel.h"

#include <QString>

// Installed-table rows of store packages, built from their catalogue rows.

// The installed-software row with the columns it takes from the catalogue
// (name, id, title, size, cmd, method, category, sys, short description) and
// record 1; versions, status, times and the rest are left to the caller.
SoftwareModel softwareRowFromCatalogue(const ISoftwareModel &catalogue);

// A package newly recorded as installed at `version`: the catalogue columns
// above, cv = nv = version, status 3, not ignored, no ignored version, the
// package's install time and "now" as last use. No icon path, no English
// texts.
SoftwareModel installedSoftwareRow(const ISoftwareModel &catalogue, const QString &version);

// The installed-driver row with every column the driver catalogue has; the
// versions, status and times are left to the caller.
DriverModel driverRowFromCatalogue(const IDriverModel &catalogue);
