#include "client/package/packagefiles.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace PackageFiles {

namespace {

// As the kernel bounds them: a longer path or chain of links is refused.
const int kMaxPathLength = PATH_MAX;
const int kMaxLinks = 40;
// A path longer than PATH_MAX names no file; dpkg's lists of even the
// largest packages stay far below the list bound.
const qint64 kMaxListLine = PATH_MAX + 1;
const qint64 kMaxListFile = 64 << 20;

QString joined(const QStringList &parts)
{
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The target of a symbolic link as written; empty for anything else.
QString hostLinkTarget(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return QString();
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return QString();
    target.truncate(int(length));
    return QFile::decodeName(target);
}

// Whether a path goes on through `file`: a directory when more follows,
// anything that exists at the end.
bool canPass(const QString &file, bool isLast)
{
    struct stat info;
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0)
        return false;
    return isLast || S_ISDIR(info.st_mode);
}

QStringList listFiles(const QString &pkgName)
{
    const QDir info(SystemPaths::dpkgInfoDir());
    QStringList lists{pkgName + QStringLiteral(".list")};
    if (!pkgName.contains(QLatin1Char(':')))
        lists += info.entryList({pkgName + QStringLiteral(":*.list")}, QDir::Files);
    QStringList found;
    for (const QString &list : lists) {
        if (QFileInfo(info.filePath(list)).isFile())
            found << info.filePath(list);
    }
    return found;
}

// The next line of `file`, without its line break; empty for a line longer
// than kMaxListLine, which is read on to its end (never taken as two paths).
QByteArray nextLine(QFile &file)
{
    const QByteArray line = file.readLine(kMaxListLine + 1);
    if (line.endsWith('\n') || file.atEnd())
        return line.trimmed();
    while (!file.atEnd() && file.pos() <= kMaxListFile && !file.readLine(kMaxListLine + 1).endsWith('\n')) {
    }
    return QByteArray();
}

// False once `visit` asked to stop. Stops at kMaxListFile bytes, with a log
// line: no package lists so much.
bool visitList(const QString &list, const std::function<bool(const QString &)> &visit)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    while (!file.atEnd()) {
        if (file.pos() > kMaxListFile) {
            qWarning().noquote() << "reading no further than" << kMaxListFile << "bytes of" << list;
            return true;
        }
        const QString path = QFile::decodeName(nextLine(file));
        if (path.startsWith(QLatin1Char('/')) && !visit(path))
            return false;
    }
    return true;
}

} // namespace

QString realPath(const QString &absolutePath)
{
    if (!absolutePath.startsWith(QLatin1Char('/')) || absolutePath.size() > kMaxPathLength)
        return QString();
    QStringList pending = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList done;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("..") && !done.isEmpty())
            done.removeLast();
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        done << part;
        const QString onDisk = hostPath(joined(done));
        const QString target = hostLinkTarget(onDisk);
        if (target.isEmpty()) {
            if (!canPass(onDisk, pending.isEmpty()))
                return QString();
            continue;
        }
        if (++links > kMaxLinks)
            return QString();
        done.removeLast();
        if (target.startsWith(QLatin1Char('/')))
            done.clear();
        pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return joined(done);
}

QString hostPath(const QString &pathInRoot)
{
    return SystemPaths::resolve(pathInRoot);
}

QString linkTarget(const QString &pathInRoot)
{
    return hostLinkTarget(hostPath(pathInRoot));
}

bool forEachFile(const QString &pkgName, const std::function<bool(const QString &)> &visit)
{
    if (!isValidPackageName(pkgName))
        return false;
    const QStringList lists = listFiles(pkgName);
    for (const QString &list : lists) {
        if (!visitList(list, visit))
            break;
    }
    return !lists.isEmpty();
}

QString listStamp(const QString &pkgName)
{
    if (!isValidPackageName(pkgName))
        return QString();
    QStringList stamps;
    for (const QString &list : listFiles(pkgName)) {
        struct stat info;
        if (::stat(QFile::encodeName(list).constData(), &info) != 0)
            continue;
        stamps << QStringLiteral("%1 %2 %3.%4 %5")
                      .arg(list)
                      .arg(qint64(info.st_size))
                      .arg(qint64(info.st_mtim.tv_sec))
                      .arg(qint64(info.st_mtim.tv_nsec))
                      .arg(quint64(info.st_ino));
    }
    return stamps.join(QLatin1Char('\n'));
}

} // namespace PackageFiles
