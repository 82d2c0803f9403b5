#include "client/database/packagename.h"

#include "client/common/systempaths.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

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

bool isValidPackageName(const QString &name, bool allowArch)
{
    const QChar *begin = name.constData();
    const QChar *end = begin + name.size();
    const QChar *nameEnd = begin;
    while (nameEnd != end && nameEnd->unicode() != ':')
        ++nameEnd;

    if (nameEnd - begin < 2 || !isLowerAlnum(begin->unicode()))
        return false;
    for (const QChar *p = begin + 1; p != nameEnd; ++p) {
        if (!isNameChar(p->unicode()))
            return false;
    }
    if (nameEnd == end)
        return true;
    return allowArch && isValidArch(nameEnd + 1, end);
}

qint64 packageInstallTime(const QString &packageName)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!isValidPackageName(packageName)) {
        qWarning() << "packageInstallTime: not a valid package name:" << packageName;
        return now;
    }
    const QFileInfo list(SystemPaths::dpkgInfoDir() + QLatin1Char('/') + packageName
                         + QStringLiteral(".list"));
    if (!list.exists())
        return now;
    // The birth time where the file system records it, else the inode change time.
    QDateTime created = list.birthTime();
    if (!created.isValid())
        created = list.metadataChangeTime();
    return created.isValid() ? created.toMSecsSinceEpoch() : now;
}
