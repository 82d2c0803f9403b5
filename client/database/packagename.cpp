#include "client/database/packagename.h"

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
