#include "client/package/desktopentries.h"

#include "client/common/systempaths.h"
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
// What one reading takes of desktop files in all: eight of the largest size,
// where a package's entries are some kilobytes each. The package's own entry
// is read first, so a pile of others never keeps it from being reached.
const qint64 kMaxReadBytes = 8 << 20;
// The places looked at for the files of one ID in one directory, and the
// files of one ID a package's list may name.
const int kMaxIdProbes = 64;
const int kMaxPathsOfId = 16;

using EntryKeys = QHash<QString, QString>;

const QStringList kEntryKeys{QStringLiteral("Type"),      QStringLiteral("Exec"),      QStringLiteral("Terminal"),
                             QStringLiteral("Hidden"),    QStringLiteral("NoDisplay"), QStringLiteral("TryExec"),
                             QStringLiteral("OnlyShowIn"), QStringLiteral("NotShowIn"), QStringLiteral("Name")};

// The desktop-file ID of a path below the applications directory; empty for
// any other path, or one with an empty, "." or ".." part.
QString desktopFileId(const QString &path)
{
    const QString appsDir = SystemPaths::packageApplicationsDir();
    if (!path.startsWith(appsDir + QLatin1Char('/')) || !path.endsWith(QLatin1String(".desktop")))
        return QString();
    const QStringList parts = path.mid(appsDir.size() + 1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return parts.join(QLatin1Char('-'));
}

// A desktop-file ID and the package's files of it.
struct ListedId
{
    QString id;
    QStringList paths;
};

// The package's entries as its file list names them, each ID once: the one
// named after the package first, the others in list order up to the bound.
class EntryList
{
public:
    explicit EntryList(const QString &pkgName)
        : m_preferred(packageWithoutArch(pkgName) + QStringLiteral(".desktop"))
    {
    }

    void take(const QString &path)
    {
        const QString id = desktopFileId(path);
        if (id.isEmpty())
            return;
        const auto known = m_index.constFind(id);
        if (known != m_index.constEnd())
            return addPath(&m_ids[*known], path);
        if (id != m_preferred && m_others == kMaxEntries) {
            m_overBound = true;
            return;
        }
        m_others += id == m_preferred ? 0 : 1;
        m_index.insert(id, m_ids.size());
        m_ids.append(ListedId{id, {path}});
    }

    // The one named after the package first.
    QList<ListedId> ids() const
    {
        QList<ListedId> ordered = m_ids;
        const auto preferred = m_index.constFind(m_preferred);
        if (preferred != m_index.constEnd())
            ordered.move(*preferred, 0);
        return ordered;
    }

    bool overBound() const { return m_overBound; }

private:
    static void addPath(ListedId *listed, const QString &path)
    {
        if (listed->paths.size() < kMaxPathsOfId && !listed->paths.contains(path))
            listed->paths << path;
    }

    const QString m_preferred;
    QList<ListedId> m_ids;
    QHash<QString, int> m_index;
    int m_others = 0;
    bool m_overBound = false;
};

bool isInside(const QString &path, const QString &dir)
{
    return !dir.isEmpty() && (path == dir || path.startsWith(dir + QLatin1Char('/')));
}

// Where an entry's file really lies inside the root: its links followed one
// by one while each leads to a place inside the applications directory
// `appsDir` (as the root resolves it); never more than kMaxLinks of them, so
// that links leading to each other end. Empty when one leads out, or the end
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

// What a path inside the root leads to there, links followed inside it.
QFileInfo inRoot(const QString &path)
{
    const QString real = PackageFiles::realPath(path);
    return real.isEmpty() ? QFileInfo() : QFileInfo(PackageFiles::hostPath(real));
}

// The files of one ID in one directory, see desktopFilesOfId().
class IdFiles
{
public:
    IdFiles(const QString &id, bool all) : m_id(id), m_all(all) {}

    QStringList in(const QString &dir)
    {
        if (inRoot(dir).isDir())
            look(dir, m_id);
        return m_found;
    }

private:
    void look(const QString &dir, const QString &rest)
    {
        if (!probe())
            return;
        if (inRoot(dir + QLatin1Char('/') + rest).isFile())
            m_found << dir + QLatin1Char('/') + rest;
        for (int dash = rest.indexOf(QLatin1Char('-')); dash > 0; dash = rest.indexOf(QLatin1Char('-'), dash + 1)) {
            const QString sub = dir + QLatin1Char('/') + rest.left(dash);
            if (probe() && inRoot(sub).isDir())
                look(sub, rest.mid(dash + 1));
        }
    }

    bool probe()
    {
        return (m_all || m_found.isEmpty()) && m_probes++ < kMaxIdProbes;
    }

    const QString m_id;
    const bool m_all;
    int m_probes = 0;
    QStringList m_found;
};

// The file menus read for an ID: the first of the applications directories
// up to the package's own that has one, with that directory.
struct MenuFile
{
    QString path;
    QString dir;
};

// The directories before the package's own, and it, those that are there.
QStringList directoriesUpToThePackages()
{
    QStringList dirs;
    for (const QString &dir : SystemPaths::applicationsDirs()) {
        if (inRoot(dir).isDir())
            dirs << dir;
        if (dir == SystemPaths::packageApplicationsDir())
            break;
    }
    return dirs;
}

MenuFile menuFileOf(const QString &id, const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        const QStringList found = IdFiles(id, false).in(dir);
        if (!found.isEmpty())
            return MenuFile{found.first(), dir};
    }
    return MenuFile();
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

// The bytes of desktop files one reading may still take.
struct ReadBudget
{
    qint64 left = kMaxReadBytes;
    bool spent = false;
};

// The text of a desktop file in the root, at most kMaxDesktopFile bytes and
// no more than the budget has left; empty, with `fault` set, for a larger
// one (told by its size, unread) or one that cannot be read.
QByteArray desktopFileText(const QString &pathInRoot, ReadBudget *budget, QString *fault)
{
    QFile file(PackageFiles::hostPath(pathInRoot));
    if (!file.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("unreadable");
        return QByteArray();
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(kMaxDesktopFile);
    if (file.size() > kMaxDesktopFile) {
        *fault = tooLarge;
        return QByteArray();
    }
    const QByteArray text = file.read(qMin(kMaxDesktopFile, budget->left) + 1);
    budget->left -= text.size();
    if (text.size() > kMaxDesktopFile)
        *fault = tooLarge;
    else if (budget->left < 0)
        budget->spent = true;
    if (budget->spent)
        *fault = QStringLiteral("more than %1 bytes of desktop files read").arg(kMaxReadBytes);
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
    // Hidden=true deletes the entry whatever else it says.
    if (hidden)
        return QStringLiteral("hidden");
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return QStringLiteral("no application entry");
    if (noDisplay)
        return QStringLiteral("NoDisplay=true");
    if (!tryExecFound(keys))
        return QStringLiteral("its TryExec program is not found");
    if (!showsOnThisDesktop(keys))
        return QStringLiteral("not shown on this desktop (XDG_CURRENT_DESKTOP=%1)")
            .arg(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return QString();
}

// One reading of a package's entries: the directories of desktop entries
// that count, and what it may still read.
class EntryReading
{
public:
    explicit EntryReading(const EntryReadStop &stop) : m_stop(stop) {}

    // The entry menus read for the ID, with its keys; false, with `fault`
    // set, when a menu would not show it as the package's.
    bool readShown(const ListedId &listed, DesktopEntry *entry, QString *fault)
    {
        const MenuFile menuFile = menuFileOf(listed.id, m_dirs);
        entry->id = listed.id;
        entry->path = menuFile.path.isEmpty() ? listed.paths.first() : menuFile.path;
        if (menuFile.dir == m_packageDir && !listed.paths.contains(menuFile.path)) {
            *fault = QStringLiteral("menus show %1 of the same ID in its place").arg(menuFile.path);
            return false;
        }
        const bool own = menuFile.path.isEmpty() || menuFile.dir == m_packageDir;
        readKeys(entry, own ? m_packageDir : menuFile.dir, fault);
        if (!own && !fault->isEmpty())
            *fault = QStringLiteral("menus read %1 in its place: %2").arg(menuFile.path, *fault);
        return fault->isEmpty();
    }

    bool stopped() const { return m_stop && m_stop(); }
    bool spent() const { return m_budget.spent; }

private:
    void readKeys(DesktopEntry *entry, const QString &dir, QString *fault)
    {
        const QString file = entryFile(entry->path, PackageFiles::realPath(dir));
        if (file.isEmpty()) {
            *fault = QStringLiteral("no regular file inside %1").arg(dir);
            return;
        }
        const QByteArray text = desktopFileText(file, &m_budget, fault);
        if (fault->isEmpty())
            entry->keys = EntryReader().read(text, fault);
        if (fault->isEmpty())
            *fault = notShownBecause(entry->keys);
    }

    const EntryReadStop &m_stop;
    const QString m_packageDir = SystemPaths::packageApplicationsDir();
    const QStringList m_dirs = directoriesUpToThePackages();
    ReadBudget m_budget;
};

QList<ListedId> listedIds(const QString &pkgName, QStringList *why, const EntryReadStop &stop = {})
{
    EntryList list(pkgName);
    const bool listed = PackageFiles::forEachFile(pkgName, [&](const QString &path) {
        list.take(path);
        return !stop || !stop();
    });
    if (!listed) {
        *why << QStringLiteral("dpkg lists no files of the package");
        return {};
    }
    if (list.overBound())
        *why << QStringLiteral("more than %1 desktop entries, the others are not read").arg(kMaxEntries);
    if (list.ids().isEmpty())
        *why << QStringLiteral("the package has no desktop entry");
    return list.ids();
}

} // namespace

QList<DesktopEntry> shownDesktopEntries(const QString &pkgName, QStringList *why, const EntryReadStop &stop)
{
    EntryReading reading(stop);
    QList<DesktopEntry> shown;
    for (const ListedId &listed : listedIds(pkgName, why, stop)) {
        if (reading.stopped()) {
            *why << QStringLiteral("the reading was stopped");
            break;
        }
        DesktopEntry entry;
        QString fault;
        if (reading.readShown(listed, &entry, &fault))
            shown << entry;
        else
            *why << QStringLiteral("its desktop file %1 is passed over: %2").arg(listed.paths.first(), fault);
        if (reading.spent()) {
            *why << QStringLiteral("more than %1 bytes of desktop files, the others are not read").arg(kMaxReadBytes);
            break;
        }
    }
    return shown;
}

QList<PackageEntryId> packageEntryIds(const QString &pkgName)
{
    QStringList why;
    QList<PackageEntryId> ids;
    for (const ListedId &listed : listedIds(pkgName, &why)) {
        QStringList others = desktopFilesOfId(SystemPaths::packageApplicationsDir(), listed.id);
        for (const QString &path : listed.paths)
            others.removeAll(path);
        ids << PackageEntryId{listed.id, listed.paths, others};
    }
    return ids;
}

QStringList desktopEntryIds(const QString &pkgName)
{
    QStringList ids;
    for (const PackageEntryId &each : packageEntryIds(pkgName))
        ids << each.id;
    return ids;
}

QStringList desktopFilesOfId(const QString &dir, const QString &id)
{
    return IdFiles(id, true).in(dir);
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
