#include "client/package/desktopentries.h"

#include "client/database/packagename.h"
#include "client/package/packagefiles.h"
#include "client/package/rootprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const qint64 kMaxDesktopFile = 1 << 20;
const qint64 kMaxDesktopLine = 8192;
// Far beyond what any package ships; the one named after the package is
// read whatever its place.
const int kMaxEntries = 4096;
const int kMaxLinks = 40;
const QString kApplicationsDir = QStringLiteral("/usr/share/applications");

using EntryKeys = QHash<QString, QString>;

const QStringList kEntryKeys{QStringLiteral("Type"),      QStringLiteral("Exec"),      QStringLiteral("Terminal"),
                             QStringLiteral("Hidden"),    QStringLiteral("NoDisplay"), QStringLiteral("TryExec"),
                             QStringLiteral("OnlyShowIn"), QStringLiteral("NotShowIn"), QStringLiteral("Name")};

// The desktop-file ID of a path below the applications directory; empty for
// any other path, or one with an empty, "." or ".." part.
QString desktopFileId(const QString &path)
{
    if (!path.startsWith(kApplicationsDir + QLatin1Char('/')) || !path.endsWith(QLatin1String(".desktop")))
        return QString();
    const QStringList parts = path.mid(kApplicationsDir.size() + 1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return parts.join(QLatin1Char('-'));
}

// The package's entries as its file list names them, each ID once: the one
// named after the package first, the others in list order up to the bound.
class EntryList
{
public:
    explicit EntryList(const QString &pkgName)
        : m_preferred(packageWithoutArch(pkgName) + QStringLiteral(".desktop"))
    {
    }

    bool take(const QString &path)
    {
        const QString id = desktopFileId(path);
        if (id.isEmpty() || m_ids.contains(id))
            return true;
        m_ids.insert(id);
        if (id == m_preferred)
            m_entries.prepend(DesktopEntry{id, path, {}});
        else if (m_others == kMaxEntries)
            m_overBound = true;
        else
            takeOther(id, path);
        return true;
    }

    QList<DesktopEntry> entries() const { return m_entries; }
    bool overBound() const { return m_overBound; }

private:
    void takeOther(const QString &id, const QString &path)
    {
        m_entries.append(DesktopEntry{id, path, {}});
        ++m_others;
    }

    const QString m_preferred;
    QList<DesktopEntry> m_entries;
    QSet<QString> m_ids;
    int m_others = 0;
    bool m_overBound = false;
};

bool isInside(const QString &path, const QString &dir)
{
    return !dir.isEmpty() && (path == dir || path.startsWith(dir + QLatin1Char('/')));
}

// Where an entry's file really lies inside the root: its links followed one
// by one while each leads to a place inside the applications directory
// `appsDir` (as the root resolves it). Empty when one leads out, or the end
// is no regular file.
QString entryFile(const QString &path, const QString &appsDir)
{
    QString at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const QString dir = PackageFiles::realPath(at.section(QLatin1Char('/'), 0, -2));
        const QString name = at.section(QLatin1Char('/'), -1);
        if (!isInside(dir, appsDir) || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return QString();
        const QString here = dir + QLatin1Char('/') + name;
        const QString target = PackageFiles::linkTarget(here);
        if (target.isEmpty())
            return QFileInfo(PackageFiles::hostPath(here)).isFile() ? here : QString();
        at = target.startsWith(QLatin1Char('/')) ? target : dir + QLatin1Char('/') + target;
    }
    return QString();
}

// Reads the keys of a desktop file's [Desktop Entry] group that say whether
// it is shown and what it starts. Desktop files are no INI files (commas
// and semicolons are plain text), so they are read by hand, by their rules:
// a line longer than the bound is refused whole (a reader that split it
// would read its tail as a key of its own), and a key or the group twice is
// a fault, not a choice.
class EntryReader
{
public:
    // Empty, with `fault` set, for a file that breaks the rules.
    EntryKeys read(const QByteArray &text, QString *fault)
    {
        for (const QByteArray &raw : text.split('\n')) {
            if (raw.size() > kMaxDesktopLine)
                m_fault = QStringLiteral("a line longer than %1 bytes").arg(kMaxDesktopLine);
            else
                readLine(QString::fromUtf8(raw).trimmed());
            if (!m_fault.isEmpty())
                break;
        }
        *fault = m_fault;
        return m_fault.isEmpty() ? m_keys : EntryKeys();
    }

private:
    void readLine(const QString &line)
    {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            return;
        if (line.startsWith(QLatin1Char('[')))
            return readGroup(line);
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        if (!m_inEntry || !kEntryKeys.contains(key))
            return;
        if (m_keys.contains(key))
            m_fault = QStringLiteral("the key %1 twice").arg(key);
        m_keys.insert(key, line.section(QLatin1Char('='), 1).trimmed());
    }

    void readGroup(const QString &line)
    {
        m_inEntry = line == QLatin1String("[Desktop Entry]");
        if (m_inEntry && m_seenEntry)
            m_fault = QStringLiteral("a second [Desktop Entry] group");
        m_seenEntry = m_seenEntry || m_inEntry;
    }

    EntryKeys m_keys;
    bool m_inEntry = false;
    bool m_seenEntry = false;
    QString m_fault;
};

// The text of a desktop file in the root, at most kMaxDesktopFile bytes;
// empty, with `fault` set, for a larger one or one that cannot be read.
QByteArray desktopFileText(const QString &pathInRoot, QString *fault)
{
    QFile file(PackageFiles::hostPath(pathInRoot));
    if (!file.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("unreadable");
        return QByteArray();
    }
    const QByteArray text = file.read(kMaxDesktopFile + 1);
    if (text.size() > kMaxDesktopFile)
        *fault = QStringLiteral("larger than %1 bytes").arg(kMaxDesktopFile);
    return fault->isEmpty() ? text : QByteArray();
}

// A boolean key: "true" or "false", false when absent; a fault otherwise.
bool entryFlag(const EntryKeys &keys, const QString &key, QString *fault)
{
    const QString value = keys.value(key, QStringLiteral("false"));
    if (value != QLatin1String("true") && value != QLatin1String("false"))
        *fault = QStringLiteral("%1=%2 is no boolean").arg(key, value.left(64));
    return value == QLatin1String("true");
}

QStringList listValue(const EntryKeys &keys, const QString &key)
{
    return keys.value(key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The menus' rule: the first desktop of XDG_CURRENT_DESKTOP that the entry
// names decides; an entry limited by OnlyShowIn to none of them is not shown.
bool showsOnThisDesktop(const EntryKeys &keys)
{
    const QStringList only = listValue(keys, QStringLiteral("OnlyShowIn"));
    const QStringList notIn = listValue(keys, QStringLiteral("NotShowIn"));
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (only.contains(desktop))
            return true;
        if (notIn.contains(desktop))
            return false;
    }
    return !keys.contains(QStringLiteral("OnlyShowIn"));
}

bool tryExecFound(const EntryKeys &keys)
{
    const QString tryExec = QStringLiteral("TryExec");
    return !keys.contains(tryExec) || !RootProgram::forEntry(unescapedDesktopValue(keys.value(tryExec))).isEmpty();
}

// Why a menu would not show an entry of these keys; empty when it would.
QString notShownBecause(const EntryKeys &keys)
{
    QString fault;
    const bool hidden = entryFlag(keys, QStringLiteral("Hidden"), &fault);
    const bool noDisplay = entryFlag(keys, QStringLiteral("NoDisplay"), &fault);
    if (!fault.isEmpty())
        return fault;
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return QStringLiteral("no application entry");
    if (hidden)
        return QStringLiteral("hidden");
    if (noDisplay)
        return QStringLiteral("NoDisplay=true");
    if (!tryExecFound(keys))
        return QStringLiteral("its TryExec program is not found");
    if (!showsOnThisDesktop(keys))
        return QStringLiteral("not shown on this desktop (XDG_CURRENT_DESKTOP=%1)")
            .arg(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return QString();
}

// Reads the entry's keys; false, with `fault` set, when a menu would not
// show it.
bool readShownEntry(DesktopEntry *entry, const QString &appsDir, QString *fault)
{
    const QString file = entryFile(entry->path, appsDir);
    if (file.isEmpty()) {
        *fault = QStringLiteral("no regular file inside %1").arg(kApplicationsDir);
        return false;
    }
    const QByteArray text = desktopFileText(file, fault);
    if (fault->isEmpty())
        entry->keys = EntryReader().read(text, fault);
    if (fault->isEmpty())
        *fault = notShownBecause(entry->keys);
    return fault->isEmpty();
}

QList<DesktopEntry> listedEntries(const QString &pkgName, QStringList *why)
{
    EntryList list(pkgName);
    if (!PackageFiles::forEachFile(pkgName, [&list](const QString &path) { return list.take(path); })) {
        *why << QStringLiteral("dpkg lists no files of the package");
        return {};
    }
    if (list.overBound())
        *why << QStringLiteral("more than %1 desktop entries, the others are not read").arg(kMaxEntries);
    if (list.entries().isEmpty())
        *why << QStringLiteral("the package has no desktop entry");
    return list.entries();
}

} // namespace

QList<DesktopEntry> shownDesktopEntries(const QString &pkgName, QStringList *why)
{
    const QString appsDir = PackageFiles::realPath(kApplicationsDir);
    QList<DesktopEntry> shown;
    for (DesktopEntry entry : listedEntries(pkgName, why)) {
        QString fault;
        if (readShownEntry(&entry, appsDir, &fault))
            shown << entry;
        else
            *why << QStringLiteral("its desktop file %1 is passed over: %2").arg(entry.path, fault);
    }
    return shown;
}

QStringList desktopEntryIds(const QString &pkgName)
{
    QStringList why;
    QStringList ids;
    for (const DesktopEntry &entry : listedEntries(pkgName, &why))
        ids << entry.id;
    return ids;
}

QString unescapedDesktopValue(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar next = i + 1 < value.size() ? value.at(i + 1) : QChar();
        const int known = QStringLiteral("sntr\\").indexOf(next);
        if (value.at(i) != QLatin1Char('\\') || known < 0) {
            out += value.at(i);
            continue;
        }
        out += QStringLiteral(" \n\t\r\\").at(known);
        ++i;
    }
    return out;
}
