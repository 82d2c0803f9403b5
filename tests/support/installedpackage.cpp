/*
 * Writes a package's files below a temporary root, then the dpkg file list that names them. The
 * list comes last, so a failed file write returns false before any list is written.
 */
#include "tests/support/installedpackage.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace TestEnv {

namespace {

bool writeInstalled(const TempRoot &root, const QString &path, const QByteArray &content)
{
    if (!root.writeFile(path, content))
        return false;
    if (!content.startsWith("#!"))
        return true;
    QFile file(root.path(path));
    return file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// dpkg lists every directory a package's files need, from "/." down.
QStringList withParents(const QStringList &paths)
{
    QStringList listed{QStringLiteral("/.")};
    QSet<QString> seen;
    for (const QString &path : paths) {
        QStringList parents;
        // Climbs to "/", so paths must be absolute: a relative one would stay at "." and never
        // end. Prepending puts the topmost directory first.
        for (QString dir = QFileInfo(path).path(); dir != QLatin1String("/"); dir = QFileInfo(dir).path())
            parents.prepend(dir);
        // "/usr/bin/zza" lists "/usr", "/usr/bin" and itself; "/usr/bin/zzb" after it adds only
        // itself, as the set already holds both directories.
        for (const QString &entry : parents + QStringList{path}) {
            if (!seen.contains(entry))
                listed << entry;
            seen.insert(entry);
        }
    }
    return listed;
}

} // namespace

bool installPackage(const TempRoot &root, const QString &listName, const QMap<QString, QByteArray> &files,
                    const QStringList &alsoListed)
{
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (!writeInstalled(root, file.key(), file.value()))
            return false;
    }
    const QStringList listed = withParents(files.keys() + alsoListed);
    return root.writeFile(QStringLiteral("/var/lib/dpkg/info/%1.list").arg(listName),
                          listed.join(QLatin1Char('\n')).toUtf8() + '\n');
}

} // namespace TestEnv
