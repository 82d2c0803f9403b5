/*
 * Copies group names and icon file names between an ini file and the custom rows of g_groupTable.
 * The table is the only state here: load() fills rows, names() counts the used ones, and save()
 * writes that many. The used rows have to stay contiguous, since the first empty name ends the
 * list.
 */
#include "client/shell/customgroupcache.h"

#include "client/base/clientglobals.h"

#include <QFile>
#include <QSettings>

namespace {

QString *row(int index)
{
    return g_groupTable[CustomGroupCache::FirstRow + index];
}

QString key(const char *name, int index)
{
    return QStringLiteral("cache/%1%2").arg(QLatin1String(name)).arg(index);
}

} // namespace

void CustomGroupCache::load(const QString &file)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("utf-8");
    // A missing or negative count leaves the table untouched, and a count of 7 reads three groups.
    const int count = qMin(settings.value(QStringLiteral("cache/count"), 0).toInt(), MaxGroups);
    for (int i = 0; i < count; ++i) {
        row(i)[1] = settings.value(key("custom", i)).toString();
        row(i)[3] = settings.value(key("icon", i)).toString();
        row(i)[4] = settings.value(key("iconsel", i)).toString();
    }
}

void CustomGroupCache::save(const QString &file)
{
    const int count = names().size();
    if (count == 0) {
        QFile::remove(file);
        return;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("utf-8");
    for (int i = 0; i < count; ++i) {
        settings.setValue(key("custom", i), row(i)[1]);
        settings.setValue(key("icon", i), row(i)[3]);
        settings.setValue(key("iconsel", i), row(i)[4]);
    }
    // A shorter save leaves the old higher-numbered keys in the file; this count keeps load() from
    // reading them.
    settings.setValue(QStringLiteral("cache/count"), count);
}

QStringList CustomGroupCache::names()
{
    QStringList result;
    for (int i = 0; i < MaxGroups && !row(i)[1].isEmpty(); ++i)
        result.append(row(i)[1]);
    return result;
}

void CustomGroupCache::removeGroup(int index)
{
    if (index < 0 || index >= MaxGroups)
        return;
    // Removing index 0 copies table row 3 to 2 and row 4 to 3, then clears row 4, so no gap
    // arises.
    for (int i = index; i + 1 < MaxGroups; ++i) {
        for (int column = 0; column < 5; ++column)
            row(i)[column] = row(i + 1)[column];
    }
    for (int column = 0; column < 5; ++column)
        row(MaxGroups - 1)[column].clear();
}

QString CustomGroupCache::iconFile(int index)
{
    return QStringLiteral("custom_%1.png").arg(index);
}

QString CustomGroupCache::selectedIconFile(int index)
{
    return QStringLiteral("custom_%1sel.png").arg(index);
}
