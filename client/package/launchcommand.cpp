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

// True when the package's file list names the program: by the path it was
// named by, or by a path of the same file name that leads to the same file
// (/bin/x listed, /usr/bin/x named, on a merged /usr). `listed` tells
// whether the package has a file list at all.
bool packageShips(const QString &pkgName, const Found &found, bool *listed)
{
    const QString fileName = fileNameOf(found.real);
    bool ships = false;
    *listed = PackageFiles::forEachFile(pkgName, [&](const QString &path) {
        ships = (path == found.named || fileNameOf(path) == fileName)
                && PackageFiles::realPath(path) == found.real;
        return !ships;
    });
    return ships;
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

// The package's own program the row's command names, started alone: what a
// package without a desktop entry starts.
LaunchCommand fromRowProgram(const QString &pkgName, const QString &program, bool inTerminal, QString *why)
{
    const Found found = findInRoot(program);
    bool listed = false;
    if (program.isEmpty())
        *why = QStringLiteral("its row names no program");
    else if (!found.isValid())
        *why = QStringLiteral("its program \"%1\" is no executable file in the system root").arg(program);
    else if (!packageShips(pkgName, found, &listed))
        *why = listed ? QStringLiteral("its program \"%1\" does not belong to the package").arg(program)
                      : QStringLiteral("dpkg lists no files of the package");
    else
        return LaunchCommand{fileToStart(found), QStringList(), inTerminal};
    return LaunchCommand();
}

// The package's own desktop files: those its file list names below
// /usr/share/applications, the one named after the package first, the
// others in list order.
QStringList desktopFilesOf(const QString &pkgName)
{
    const QString preferred = pkgName.section(QLatin1Char(':'), 0, 0) + QStringLiteral(".desktop");
    QStringList files;
    PackageFiles::forEachFile(pkgName, [&](const QString &path) {
        if (!path.startsWith(kApplicationsDir) || !path.endsWith(QLatin1String(".desktop")))
            return true;
        if (fileNameOf(path) == preferred)
            files.prepend(path);
        else
            files.append(path);
        return files.size() < kMaxDesktopFiles;
    });
    return files;
}

// The keys of the [Desktop Entry] group that say what it starts.
struct DesktopEntry
{
    QString exec;
    bool terminal = false;
    bool hidden = false;
};

// Desktop files are no INI files (commas and semicolons are plain text), so
// they are read by hand. A key's first value counts.
DesktopEntry entryKeys(QFile &file)
{
    QHash<QString, QString> keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(kMaxDesktopLine)).trimmed();
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && !keys.contains(key))
            keys.insert(key, line.section(QLatin1Char('='), 1).trimmed());
    }
    DesktopEntry entry;
    entry.exec = keys.value(QStringLiteral("Exec"));
    entry.terminal = keys.value(QStringLiteral("Terminal")) == QLatin1String("true");
    entry.hidden = keys.value(QStringLiteral("Hidden")) == QLatin1String("true");
    return entry;
}

DesktopEntry readDesktopFile(const QString &pathInRoot)
{
    QFile file(PackageFiles::hostPath(PackageFiles::realPath(pathInRoot)));
    if (!QFileInfo(file).isFile() || file.size() > kMaxDesktopFile || !file.open(QIODevice::ReadOnly))
        return DesktopEntry();
    return entryKeys(file);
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

LaunchCommand fromDesktopFile(const QString &file, QString *why)
{
    const DesktopEntry entry = readDesktopFile(file);
    const QStringList words = desktopExecWords(entry.exec);
    const QString program = words.isEmpty() ? QString() : desktopProgram(words.first());
    if (entry.hidden)
        *why = QStringLiteral("its desktop file %1 is hidden").arg(file);
    else if (words.isEmpty())
        *why = QStringLiteral("its desktop file %1 has no usable Exec line").arg(file);
    else if (program.isEmpty())
        *why = QStringLiteral("the program \"%1\" of its desktop file is not found").arg(words.first());
    else
        return LaunchCommand{program, words.mid(1), entry.terminal};
    return LaunchCommand();
}

// What the package's desktop files start, in the order of desktopFilesOf();
// those that start nothing are left out, and `why` says why.
QList<LaunchCommand> desktopCommandsOf(const QString &pkgName, QStringList *why)
{
    QList<LaunchCommand> commands;
    for (const QString &file : desktopFilesOf(pkgName)) {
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

// Splits an Exec value into words at unquoted blanks.
class ExecSplitter
{
public:
    explicit ExecSplitter(const QString &line) : m_line(line) {}

    // False on an unclosed quote.
    bool split(QStringList *words)
    {
        for (m_at = 0; m_at < m_line.size(); ++m_at)
            take(m_line.at(m_at));
        if (!m_quote.isNull())
            return false;
        endWord();
        *words = m_words;
        return true;
    }

private:
    void take(QChar c)
    {
        if (m_quote == QLatin1Char('"'))
            takeInDoubleQuotes(c);
        else if (m_quote == QLatin1Char('\'') && c == QLatin1Char('\''))
            m_quote = QChar();
        else if (m_quote == QLatin1Char('\''))
            m_word += c;
        else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            endWord();
        else
            takeOutside(c);
    }

    void takeInDoubleQuotes(QChar c)
    {
        if (c == QLatin1Char('\\') && QStringLiteral("\"`$\\").contains(peek()))
            m_word += m_line.at(++m_at);
        else if (c == QLatin1Char('"'))
            m_quote = QChar();
        else
            m_word += c;
    }

    void takeOutside(QChar c)
    {
        m_inWord = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            m_quote = c;
        else if (c == QLatin1Char('\\') && !peek().isNull())
            m_word += m_line.at(++m_at);
        else
            m_word += c;
    }

    QChar peek() const { return m_at + 1 < m_line.size() ? m_line.at(m_at + 1) : QChar(); }

    void endWord()
    {
        if (m_inWord)
            m_words << m_word;
        m_word.clear();
        m_inWord = false;
    }

    const QString m_line;
    int m_at = 0;
    QChar m_quote;
    QString m_word;
    bool m_inWord = false;
    QStringList m_words;
};

// Field codes stand for files, addresses, the icon or the name: a plain
// start has none, so they go; "%%" is a percent sign.
QString withoutFieldCodes(const QString &word)
{
    QString out;
    for (int i = 0; i < word.size(); ++i) {
        if (word.at(i) != QLatin1Char('%'))
            out += word.at(i);
        else if (++i < word.size() && word.at(i) == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    return out;
}

} // namespace

LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, bool rowInTerminal,
                                   QString *why)
{
    if (!isValidPackageName(pkgName)) {
        *why = QStringLiteral("not a package name");
        return LaunchCommand();
    }
    const QString program = rowProgram(pkgName, rowCommand);
    QStringList whys;
    const QList<LaunchCommand> commands = desktopCommandsOf(pkgName, &whys);
    if (!commands.isEmpty())
        return chosenCommand(commands, program);
    if (whys.isEmpty())
        whys << QStringLiteral("the package has no desktop file");
    const LaunchCommand command = fromRowProgram(pkgName, program, rowInTerminal, why);
    *why = whys.join(QStringLiteral("; ")) + QStringLiteral("; ") + *why;
    return command;
}

QStringList desktopExecWords(const QString &exec)
{
    QStringList words;
    if (!ExecSplitter(unescapedValue(exec)).split(&words))
        return QStringList();
    QStringList kept;
    for (const QString &word : qAsConst(words)) {
        const QString plain = withoutFieldCodes(word);
        if (!plain.isEmpty() || word.isEmpty())
            kept << plain;
    }
    return kept;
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
