#pragma once

#include "client/database/isoftwaremodel.h"

#include <QObject>
#include <QString>
#include <QVariantList>

// A thin manager over the catalogue data access.
class ISoftwareManager : public QObject
{
    Q_OBJECT
public:
    explicit ISoftwareManager(QObject *parent = nullptr);

    QVariantList getLocalSourceSoftwares();
    ISoftwareModel getSoftware(const QString &software);
    // Records a catalogued package as installed at `version` (cv = nv =
    // version, status 3, record 1). Nothing is written for a package the
    // catalogue does not know or that already has a row. Always true.
    bool addInstalledSoftware(const QString &software, const QString &version);
};
