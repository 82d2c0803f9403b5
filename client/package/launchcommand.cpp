#include "client/package/launchcommand.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"
#include "client/package/packagefiles.h"
#include "client/package/rootprogram.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

namespace {

const int kMaxRowCommand = 4096;

// The program the row's command names, its first word; the rest of the
// command is never looked at. Empty for a command longer than the bound,
// which is not split at all.
QString rowProgram(const QString &pkgName, const QString &rowCommand)
{
    // A UTF-16 text is never longer than its UTF-8 form.
    const int bytes = rowCommand.size() > kMaxRowCommand ? rowCommand.size() : rowCommand.toUtf8().size();
    if (bytes > kMaxRowCommand) {
        qWarning().noquote() << "ignoring the installed command of" << pkgName << "- it is longer than"
                             << kMaxRowCommand << "bytes";
        return QString();
    }
    return QProcess::splitCommand(rowCommand).value(0);
}

// What a shown entry starts; `fault` says why nothing.
LaunchCommand fromEntry(const DesktopEntry &entry, QString *fault)
{
    const QString terminal = entry.keys.value(QStringLiteral("Terminal"), QStringLiteral("false"));
    if (terminal != QLatin1String("true") && terminal != QLatin1String("false")) {
        *fault = QStringLiteral("Terminal=%1 is no boolean").arg(terminal.left(64));
        return LaunchCommand();
    }
    QString execFault;
    const QStringList words = desktopExecWords(entry.keys.value(QStringLiteral("Exec")), &execFault);
    const QString program = RootProgram::forEntry(words.value(0));
    if (words.isEmpty())
        *fault = QStringLiteral("no usable Exec line (%1)").arg(execFault);
    else if (program.isEmpty())
        *fault = QStringLiteral("its program \"%1\" is not found").arg(words.first());
    else
        return LaunchCommand{program, words.mid(1), terminal == QLatin1String("true"),
                             entry.keys.value(QStringLiteral("Name"))};
    return LaunchCommand();
}

// The same file on this machine, however it was named.
bool isSameFile(const QString &a, const QString &b)
{
    const QString real = QFileInfo(a).canonicalFilePath();
    return !real.isEmpty() && real == QFileInfo(b).canonicalFilePath();
}

// The entry named after the package; else the one whose program is the file
// `program` names in the root; else the first one listed.
LaunchCommand chosenCommand(const QList<PackageEntry> &entries, const QString &pkgName, const QString &program)
{
    if (entries.first().entry.id == packageWithoutArch(pkgName) + QStringLiteral(".desktop"))
        return entries.first().command;
    const QString asked = RootProgram::inRoot(program);
    for (const PackageEntry &entry : entries) {
        if (!asked.isEmpty() && isSameFile(entry.command.program, asked))
            return entry.command;
    }
    return entries.first().command;
}

// Splits an Exec value into words by the desktop-entry rules: words part at
// spaces, a double-quoted part groups, and a field code stands for files,
// addresses, the icon or the name. A plain start has none of these, so field
// codes expand to nothing, and a word made of them alone goes. Whatever the
// rules call invalid is a fault, never guessed at.
class ExecSplitter
{
public:
    explicit ExecSplitter(const QString &line) : m_line(line) {}

    // False, with `fault` set, for an invalid line.
    bool split(QStringList *words, QString *fault)
    {
        for (m_at = 0; m_at < m_line.size() && m_fault.isEmpty(); ++m_at)
            take(m_line.at(m_at));
        if (m_fault.isEmpty() && m_inQuotes)
            m_fault = QStringLiteral("an unclosed quote");
        if (m_fault.isEmpty())
            endWord();
        if (m_fault.isEmpty() && m_words.isEmpty())
            m_fault = QStringLiteral("no program");
        *fault = m_fault;
        *words = m_words;
        return m_fault.isEmpty();
    }

private:
    void take(QChar c)
    {
        if (m_inQuotes)
            takeInQuotes(c);
        else if (c == QLatin1Char(' '))
            endWord();
        else
            takeOutside(c);
    }

    void takeInQuotes(QChar c)
    {
        if (c == QLatin1Char('"'))
            m_inQuotes = false;
        else if (c == QLatin1Char('\\') && QStringLiteral("\"`$\\").contains(peek()))
            m_word += m_line.at(++m_at);
        else if (c == QLatin1Char('%') && peek() == QLatin1Char('%'))
            m_word += m_line.at(++m_at);
        else if (QStringLiteral("\\`$%").contains(c))
            fail(QStringLiteral("an unescaped \"%1\" inside quotes").arg(c));
        else
            m_word += c;
    }

    void takeOutside(QChar c)
    {
        if (!m_inWord)
            m_wordStart = m_at;
        m_inWord = true;
        if (c == QLatin1Char('"'))
            m_inQuotes = true;
        else if (c == QLatin1Char('%'))
            takeFieldCode(peek());
        else if (QStringLiteral("'\\><~|&;$*?#()`\t\n\r").contains(c))
            fail(QStringLiteral("the reserved character \"%1\" outside quotes").arg(c));
        else
            m_word += c;
    }

    // After a '%' outside quotes: "%%", or a code of the rules.
    void takeFieldCode(QChar code)
    {
        ++m_at;
        if (code == QLatin1Char('%'))
            m_word += code;
        else if (code.isNull() || !QStringLiteral("fFuUickdDnNvm").contains(code))
            fail(code.isNull() ? QStringLiteral("a lone %") : QStringLiteral("the unknown field code %%1").arg(code));
        else if (QStringLiteral("fFuU").contains(code) && m_hasFileCode)
            fail(QStringLiteral("more than one file or address field code"));
        else
            noteFieldCode(code);
    }

    void noteFieldCode(QChar code)
    {
        m_hasFileCode = m_hasFileCode || QStringLiteral("fFuU").contains(code);
        m_listCode = m_listCode || code == QLatin1Char('F') || code == QLatin1Char('U');
        m_codes = true;
    }

    QChar peek() const { return m_at + 1 < m_line.size() ? m_line.at(m_at + 1) : QChar(); }

    void fail(const QString &fault)
    {
        if (m_fault.isEmpty())
            m_fault = fault;
    }

    // A word of field codes alone expands to no argument.
    void endWord()
    {
        const QString raw = m_inWord ? m_line.mid(m_wordStart, m_at - m_wordStart) : QString();
        if (m_listCode && raw != QLatin1String("%F") && raw != QLatin1String("%U"))
            fail(QStringLiteral("%F or %U inside a word"));
        else if (m_codes && m_words.isEmpty())
            fail(QStringLiteral("a field code in the program"));
        else if (m_inWord && !(m_codes && m_word.isEmpty()))
            m_words << m_word;
        m_word.clear();
        m_inWord = m_codes = m_listCode = false;
    }

    const QString m_line;
    int m_at = 0;
    bool m_inQuotes = false;
    bool m_inWord = false;
    bool m_codes = false;       // the current word held a field code
    bool m_listCode = false;    // the current word held %F or %U
    bool m_hasFileCode = false; // the line holds one of %f %F %u %U
    int m_wordStart = 0;        // where the current word began
    QString m_word;
    QStringList m_words;
    QString m_fault;
};

// The key shortcut.sh writes into each launcher it makes: the file it copied.
const QByteArray kMadeFromKey = QByteArrayLiteral("X-Zuzuzozo-Entry=");
// What of a launcher is read, as shortcut.sh reads it.
const qint64 kMaxLauncherRead = 1 << 20;

// A file of a launcher's name on the desktop.
struct Launcher
{
    bool exists = false;
    // The entry file shortcut.sh made it from, as its key says (one key in
    // the [Desktop Entry] group); empty for a file shortcut.sh did not make.
    QString madeFrom;
};

Launcher launcherOf(const QString &desktopDir, const QString &name)
{
    Launcher launcher;
    if (desktopDir.isEmpty())
        return launcher;
    const QFileInfo info(desktopDir + QLatin1Char('/') + name);
    launcher.exists = info.exists() || info.isSymLink();
    QFile file(info.filePath());
    if (!launcher.exists || info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return launcher;
    bool inGroup = false;
    int keys = 0;
    QByteArray value;
    for (const QByteArray &line : file.read(kMaxLauncherRead).split('\n')) {
        if (line.startsWith('['))
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && line.startsWith(kMadeFromKey)) {
            ++keys;
            value = line.mid(kMadeFromKey.size());
        }
    }
    if (keys == 1)
        launcher.madeFrom = QString::fromUtf8(value);
    return launcher;
}

// Whether the package of `each` made `launcher`: from one of its files of
// the ID, or from a file menus read in their place when no other package
// has a file of the ID.
bool madeByPackage(const Launcher &launcher, const PackageEntryId &each)
{
    if (launcher.madeFrom.isEmpty())
        return false;
    for (const QString &file : each.files) {
        if (PackageFiles::hostPath(file) == launcher.madeFrom)
            return true;
    }
    const QString packageDir = PackageFiles::hostPath(SystemPaths::packageApplicationsDir()) + QLatin1Char('/');
    return each.others.isEmpty() && !launcher.madeFrom.startsWith(packageDir);
}

} // namespace

QList<PackageEntry> startableDesktopEntries(const QString &pkgName, QStringList *why, const EntryReadStop &stop)
{
    QList<PackageEntry> startable;
    if (!isValidPackageName(pkgName)) {
        *why << QStringLiteral("not a package name");
        return startable;
    }
    for (const DesktopEntry &entry : shownDesktopEntries(pkgName, why, stop)) {
        QString fault;
        const LaunchCommand command = fromEntry(entry, &fault);
        if (command.isValid())
            startable << PackageEntry{entry, command};
        else
            *why << QStringLiteral("its desktop file %1 is passed over: %2").arg(entry.path, fault);
    }
    return startable;
}

LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, QString *why,
                                   const EntryReadStop &stop)
{
    QStringList whys;
    const QList<PackageEntry> entries = startableDesktopEntries(pkgName, &whys, stop);
    if (entries.isEmpty()) {
        *why = whys.join(QStringLiteral("; "));
        return LaunchCommand();
    }
    return chosenCommand(entries, pkgName, rowProgram(pkgName, rowCommand));
}

QStringList desktopExecWords(const QString &exec, QString *fault)
{
    QStringList words;
    QString splitFault;
    if (!ExecSplitter(unescapedDesktopValue(exec)).split(&words, &splitFault))
        words.clear();
    if (fault)
        *fault = splitFault;
    return words;
}

QStringList terminalArguments(const QString &terminal, const LaunchCommand &command)
{
    QStringList named;
    QString separator;
    if (terminal == QLatin1String("x-terminal-emulator")) {
        if (!command.name.isEmpty())
            named = QStringList{QStringLiteral("-T"), command.name};
        separator = QStringLiteral("-e");
    } else if (terminal == QLatin1String("gnome-terminal") || terminal == QLatin1String("mate-terminal"))
        separator = QStringLiteral("--");
    else
        return QStringList();
    // The command reaches bash as its positional parameters, so no part of
    // it is read as shell code; the read keeps the window open until a key.
    return named + QStringList{separator,          QStringLiteral("bash"), QStringLiteral("-c"),
                       QStringLiteral("\"$@\"; read -n 1"), QStringLiteral("bash"), command.program}
           + command.arguments;
}

QList<DesktopShortcut> packageShortcuts(const QString &pkgName, const QString &desktopDir)
{
    QStringList why;
    QList<DesktopShortcut> shortcuts;
    for (const PackageEntry &each : startableDesktopEntries(pkgName, &why)) {
        const QString source = PackageFiles::hostPath(each.entry.path);
        const Launcher launcher = launcherOf(desktopDir, each.entry.id);
        if (!launcher.exists || launcher.madeFrom == source)
            shortcuts << DesktopShortcut{each.entry.id, source};
    }
    return shortcuts;
}

QStringList packageShortcutsToRemove(const QString &pkgName, const QString &desktopDir)
{
    QStringList names;
    for (const PackageEntryId &each : packageEntryIds(pkgName)) {
        const Launcher launcher = launcherOf(desktopDir, each.id);
        if (!launcher.exists || madeByPackage(launcher, each))
            names << each.id;
    }
    return names;
}
