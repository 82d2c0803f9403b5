#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVector>

#include "client/database/softwaremodel.h"

#include <functional>

// One installed package of the dpkg status: its name and installed version.
struct InstalledPackage
{
    QString name;
    QString version;
    bool operator==(const InstalledPackage &other) const
    {
        return name == other.name && version == other.version;
    }
};
// A list of a hundred thousand grows by moving its block, not by copying
// every name into a new one.
Q_DECLARE_TYPEINFO(InstalledPackage, Q_MOVABLE_TYPE);

// What dpkg has installed on this machine, and the ordering of Debian version
// texts. The service's local installation sync reads the dpkg status through
// it on every pass; the comparisons are also used on their own.
class LocalSoftwareManager : public QObject
{
    Q_OBJECT
public:
    explicit LocalSoftwareManager(QObject *parent = nullptr);
    ~LocalSoftwareManager() override;

    // Appends one SoftwareModel per installed package of the dpkg status file,
    // in file order: packageName, cv = nv = the installed version, size 200,
    // status 3. A package counts as installed when dpkg's status word is
    // "installed" (held and to-be-removed packages included). `out` is not
    // cleared.
    void readDpkgStatus(QVariantList &out);

    // The same packages as plain name and version pairs, appended to `out`
    // (for callers that read the whole list often). False when the status
    // file cannot be opened.
    bool readInstalledPackages(QVector<InstalledPackage> &out);

    // The same packages handed one at a time to `onPackage` and kept
    // nowhere, for a caller that only digests them.
    bool visitInstalledPackages(const std::function<void(const QString &name, const QString &version)> &onPackage);

    // The record of one installed package (the last one when a name appears
    // more than once), or a default record (empty packageName).
    SoftwareModel getLocalSoftware(const QString &packageName);

    // Appends one record per "ii" or "un" line of "dpkg -l": packageName and
    // cv (dpkg's "<none>" for a package without a version).
    void listDpkgPackages(QVariantList &out);

    // The longest prefix of `text` made of ASCII digits.
    static QString leadingDigits(const QString &text);

    // Debian ordering of two version texts (epoch, upstream version,
    // revision; '~' sorts before everything, letters before other
    // characters), as dpkg orders them: 1 when `a` is newer, -1 when `b` is,
    // 0 when they are equal. An empty text orders like "0".
    static int compareVersionStrings(const QString &a, const QString &b);

    // a < b in Debian ordering; false for equal texts.
    static bool versionLessThan(const QString &a, const QString &b);

    // Asks "dpkg --compare-versions" itself. relation 0 is "=", 1 is ">>"
    // (a newer than b), anything else "<<". False when dpkg cannot be run.
    static bool dpkgCompareVersions(const char *a, const char *b, char relation);

private:
    template <typename Callback>
    bool forEachStatusPackage(Callback onPackage);
};
