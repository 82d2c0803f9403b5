#include "client/package/launchcommand.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"
#include "client/package/packagefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace {

const qint64 kMaxDesktopFile = 1 << 20;
const qint64 kMaxDesktopLine = 8192;
const int kMaxDesktopFiles = 64;
const int kMaxRowCommand = 4096;
const QString kApplicationsDir = QStringLiteral("/usr/share/applications/");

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

QString fileNameOf(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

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

// A relative path with a directory names nothing that stays put.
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

// The package's own desktop files: those its file list names below
// /usr/share/applications, the one named after the package first, the
// others in list order. Empty, with `why` saying so, when there are none.
QStringList desktopFilesOf(const QString &pkgName, QStringList *why)
{
    const QString preferred = pkgName.section(QLatin1Char(':'), 0, 0) + QStringLiteral(".desktop");
    QStringList files;
    const bool listed = PackageFiles::forEachFile(pkgName, [&](const QString &path) {
        if (!path.startsWith(kApplicationsDir) || !path.endsWith(QLatin1String(".desktop")))
            return true;
        if (fileNameOf(path) == preferred)
            files.prepend(path);
        else
            files.append(path);
        return files.size() < kMaxDesktopFiles;
    });
    if (!listed)
        *why << QStringLiteral("dpkg lists no files of the package");
    else if (files.isEmpty())
        *why << QStringLiteral("the package has no desktop entry");
    return files;
}

// The keys of the [Desktop Entry] group that say what it starts, as written.
using EntryKeys = QHash<QString, QString>;

const QStringList kEntryKeys{QStringLiteral("Type"), QStringLiteral("Exec"), QStringLiteral("Terminal"),
                             QStringLiteral("Hidden")};

// Reads the keys of a desktop file's [Desktop Entry] group that say what it
// starts. Desktop files are no INI files (commas and semicolons are plain
// text), so they are read by hand, by their rules: a line longer than the
// bound is refused whole (a reader that split it would read its tail as a
// key of its own), and a key or the group twice is a fault, not a choice.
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
    QFile file(PackageFiles::hostPath(PackageFiles::realPath(pathInRoot)));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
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

// A desktop file's program: inside the root, or, for a bare name (an
// interpreter such as python3), on PATH when the root has none.
QString desktopProgram(const QString &program)
{
    const Found found = findInRoot(program);
    if (found.isValid())
        return fileToStart(found);
    return program.contains(QLatin1Char('/')) ? QString() : QStandardPaths::findExecutable(program);
}

// What an application entry's keys start; `fault` says why nothing.
LaunchCommand fromEntryKeys(const EntryKeys &keys, QString *fault)
{
    const bool terminal = entryFlag(keys, QStringLiteral("Terminal"), fault);
    const bool hidden = entryFlag(keys, QStringLiteral("Hidden"), fault);
    if (!fault->isEmpty())
        return LaunchCommand();
    QString execFault;
    const QStringList words = desktopExecWords(keys.value(QStringLiteral("Exec")), &execFault);
    const QString program = words.isEmpty() ? QString() : desktopProgram(words.first());
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        *fault = QStringLiteral("no application entry");
    else if (hidden)
        *fault = QStringLiteral("hidden");
    else if (words.isEmpty())
        *fault = QStringLiteral("no usable Exec line (%1)").arg(execFault);
    else if (program.isEmpty())
        *fault = QStringLiteral("its program \"%1\" is not found").arg(words.first());
    else
        return LaunchCommand{program, words.mid(1), terminal};
    return LaunchCommand();
}

LaunchCommand fromDesktopFile(const QString &file, QString *why)
{
    QString fault;
    const QByteArray text = desktopFileText(file, &fault);
    const EntryKeys keys = fault.isEmpty() ? EntryReader().read(text, &fault) : EntryKeys();
    const LaunchCommand command = fault.isEmpty() ? fromEntryKeys(keys, &fault) : LaunchCommand();
    if (!command.isValid())
        *why = QStringLiteral("its desktop file %1 is passed over: %2").arg(file, fault);
    return command;
}

// What the package's desktop files start, in the order of desktopFilesOf();
// those that start nothing are left out, and `why` says why.
QList<LaunchCommand> desktopCommandsOf(const QString &pkgName, QStringList *why)
{
    QList<LaunchCommand> commands;
    for (const QString &file : desktopFilesOf(pkgName, why)) {
        QString fileWhy;
        const LaunchCommand command = fromDesktopFile(file, &fileWhy);
        if (command.isValid())
            commands << command;
        else
            *why << fileWhy;
    }
    return commands;
}

// The same file on this machine, however it was named.
bool isSameFile(const QString &a, const QString &b)
{
    const QString real = QFileInfo(a).canonicalFilePath();
    return !real.isEmpty() && real == QFileInfo(b).canonicalFilePath();
}

// The command whose program is the file `program` names in the root; the
// first (preferred) one when none is.
LaunchCommand chosenCommand(const QList<LaunchCommand> &commands, const QString &program)
{
    const Found asked = program.isEmpty() ? Found() : findInRoot(program);
    for (const LaunchCommand &command : commands) {
        if (asked.isValid() && isSameFile(command.program, PackageFiles::hostPath(asked.real)))
            return command;
    }
    return commands.first();
}

// Undoes the escapes of a desktop file's string values; the others (\" and
// the like) belong to the Exec quoting and stay.
QString unescapedValue(const QString &value)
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

} // namespace

LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, QString *why)
{
    if (!isValidPackageName(pkgName)) {
        *why = QStringLiteral("not a package name");
        return LaunchCommand();
    }
    QStringList whys;
    const QList<LaunchCommand> commands = desktopCommandsOf(pkgName, &whys);
    if (commands.isEmpty()) {
        *why = whys.join(QStringLiteral("; "));
        return LaunchCommand();
    }
    return chosenCommand(commands, rowProgram(pkgName, rowCommand));
}

QStringList desktopExecWords(const QString &exec, QString *fault)
{
    QStringList words;
    QString splitFault;
    if (!ExecSplitter(unescapedValue(exec)).split(&words, &splitFault))
        words.clear();
    if (fault)
        *fault = splitFault;
    return words;
}

QStringList terminalArguments(const QString &terminal, const LaunchCommand &command)
{
    QString separator;
    if (terminal == QLatin1String("x-terminal-emulator"))
        separator = QStringLiteral("-e");
    else if (terminal == QLatin1String("gnome-terminal") || terminal == QLatin1String("mate-terminal"))
        separator = QStringLiteral("--");
    else
        return QStringList();
    // The command reaches bash as its positional parameters, so no part of
    // it is read as shell code; the read keeps the window open until a key.
    return QStringList{separator,          QStringLiteral("bash"), QStringLiteral("-c"),
                       QStringLiteral("\"$@\"; read -n 1"), QStringLiteral("bash"), command.program}
           + command.arguments;
}
