/*
 * Checks Debian package names and dates an installation by the file list dpkg keeps for the
 * package. The validity check walks the text in one pass, name first and then the optional
 * architecture, and the install time builds its path only from a name that passed it. A refused
 * name or an unreadable file list yields the current time, so callers get no error value.
 */
#include "client/database/packagename.h"

#include "client/common/systempaths.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool isLowerAlnum(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isNameChar(ushort c)
{
    return isLowerAlnum(c) || c == '+' || c == '.' || c == '-';
}

// An architecture: a lower-case letter or digit, then letters, digits or '-'.
bool isValidArch(const QChar *begin, const QChar *end)
{
    if (begin == end || !isLowerAlnum(begin->unicode()))
        return false;
    for (const QChar *p = begin + 1; p != end; ++p) {
        if (!isLowerAlnum(p->unicode()) && p->unicode() != '-')
            return false;
    }
    return true;
}

} // namespace

QString packageWithoutArch(const QString &name)
{
    return name.section(QLatin1Char(':'), 0, 0);
}

bool isValidPackageName(const QString &name, bool allowArch)
{
    const QChar *begin = name.constData();
    const QChar *end = begin + name.size();
    const QChar *nameEnd = begin;
    while (nameEnd != end && nameEnd->unicode() != ':')
        ++nameEnd;

    // The length test comes first, so an empty name is refused before its first character is read.
    // In "a:amd64" the name part is one character long, which is too short.
    if (nameEnd - begin < 2 || !isLowerAlnum(begin->unicode()))
        return false;
    for (const QChar *p = begin + 1; p != nameEnd; ++p) {
        if (!isNameChar(p->unicode()))
            return false;
    }
    if (nameEnd == end)
        return true;
    // "foo:" fails here because the architecture is empty, and "foo:i386:x" because a second colon
    // is not an architecture character.
    return allowArch && isValidArch(nameEnd + 1, end);
}

qint64 packageInstallTime(const QString &packageName)
{
    return packageInstallTime(packageName, SystemPaths::dpkgInfoDir());
}

qint64 packageInstallTime(const QString &packageName, const QString &dpkgInfoDir)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!isValidPackageName(packageName)) {
        qWarning() << "packageInstallTime: not a valid package name:" << packageName;
        return now;
    }
    const QByteArray list = QFile::encodeName(dpkgInfoDir + QLatin1Char('/') + packageName
                                              + QStringLiteral(".list"));
    // One look at the file: the birth time where the file system records it,
    // else the inode change time.
    struct statx info;
    if (::statx(AT_FDCWD, list.constData(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return now;
    const struct statx_timestamp &created = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    // Nanoseconds are cut down to whole milliseconds: 12 s and 345678901 ns give 12345.
    return qint64(created.tv_sec) * 1000 + created.tv_nsec / 1000000;
}
