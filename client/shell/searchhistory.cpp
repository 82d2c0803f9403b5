/*
 * Keeps a short most-recent-first keyword list in an ini file; save() gets the old list through
 * read(), works out the new order and writes the three keys back.
 */
#include "client/shell/searchhistory.h"

#include <QFileInfo>
#include <QSettings>

namespace {

QString key(int i)
{
    return QStringLiteral("cache/histroy%1").arg(i);
}

} // namespace

QStringList SearchHistory::read(const QString &file)
{
    if (!QFileInfo::exists(file))
        return {QString(), QString(), QString()};
    QSettings settings(file, QSettings::IniFormat);
    return {settings.value(key(1)).toString(), settings.value(key(2)).toString(),
            settings.value(key(3)).toString()};
}

void SearchHistory::save(const QString &file, const QString &keyword)
{
    // Taken before anything is written, since writing creates the file.
    const bool existed = QFileInfo::exists(file);
    QSettings settings(file, QSettings::IniFormat);
    if (!existed) {
        settings.setValue(key(1), keyword);
        return;
    }
    const QStringList h = read(file);
    if (keyword == h[0])
        return;
    // With a, b, c stored, saving b gives b, a, c; saving c gives c, a, b; saving d gives d, a, b.
    QStringList order;
    if (keyword == h[1])
        order = QStringList{h[1], h[0], h[2]};
    else if (keyword == h[2])
        order = QStringList{h[2], h[0], h[1]};
    else
        order = QStringList{keyword, h[0], h[1]};
    for (int i = 0; i < 3; ++i)
        settings.setValue(key(i + 1), order[i]);
}
