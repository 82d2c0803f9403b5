#include "client/package/rootprogram.h"

#include "client/common/systempaths.h"
#include "client/package/packagefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace RootProgram {

namespace {

const QStringList kRootBinDirs{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                               QStringLiteral("/bin"), QStringLiteral("/usr/local/sbin"),
                               QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                               QStringLiteral("/usr/games")};

// A program found inside the system root: the path it was named by there
// (cleaned) and the file that path really leads to.
struct Found
{
    QString named;
    QString real;
    bool isValid() const { return !real.isEmpty(); }
};

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

Found findAbsolute(const QString &path)
{
    const QString real = PackageFiles::realPath(path);
    if (real.isEmpty() || !isExecutableFile(PackageFiles::hostPath(real)))
        return Found();
    return Found{QDir::cleanPath(path), real};
}

Found findInRootBinDirs(const QString &name)
{
    for (const QString &dir : kRootBinDirs) {
        const Found found = findAbsolute(dir + QLatin1Char('/') + name);
        if (found.isValid())
            return found;
    }
    return Found();
}

Found findInRoot(const QString &program)
{
    if (program.startsWith(QLatin1Char('/')))
        return findAbsolute(program);
    return program.contains(QLatin1Char('/')) ? Found() : findInRootBinDirs(program);
}

// The file to start. Under a root prefix, where the links lead inside the
// root (the kernel would follow an absolute link out to the host's file);
// on the system itself the path the program was named by, so that it sees
// its own name, unless ".." after a link makes that lead elsewhere.
QString fileToStart(const Found &found)
{
    if (SystemPaths::systemRoot() != QLatin1String("/"))
        return PackageFiles::hostPath(found.real);
    return PackageFiles::realPath(found.named) == found.real ? found.named : found.real;
}

} // namespace

QString inRoot(const QString &program)
{
    const Found found = program.isEmpty() ? Found() : findInRoot(program);
    return found.isValid() ? fileToStart(found) : QString();
}

QString forEntry(const QString &program)
{
    const QString found = inRoot(program);
    if (!found.isEmpty() || program.isEmpty() || program.contains(QLatin1Char('/')))
        return found;
    return QStandardPaths::findExecutable(program);
}

} // namespace RootProgram
