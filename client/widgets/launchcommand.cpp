/*
 * Turns command lines into a program file and an argument list, and back. desktopExecOf() reads
 * the Exec value of a package's desktop file, resolveLaunchCommand() splits a line and looks up
 * its first word, and shellCommandLine() joins a command into one quoted string for a shell.
 */
#include "client/widgets/launchcommand.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QFile>
#include <QStandardPaths>

namespace {

const qint64 kMaxDesktopFile = 1 << 20;
const qint64 kMaxDesktopLine = 8192;

// The order matters: findInRoot() takes the first match, so a program in /usr/local/bin wins over
// one of the same name in /usr/bin.
const QStringList kRootBinDirs{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                               QStringLiteral("/bin"), QStringLiteral("/usr/local/sbin"),
                               QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                               QStringLiteral("/usr/games")};

// Directories usually carry the execute bit too, hence the isFile() test. QFileInfo follows
// symbolic links, so a link to a program counts.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool hasRootPrefix()
{
    return SystemPaths::systemRoot() != QLatin1String("/");
}

QString findInRoot(const QString &name)
{
    for (const QString &dir : kRootBinDirs) {
        const QString candidate = SystemPaths::resolve(dir + QLatin1Char('/') + name);
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QString();
}

// Handles an absolute path, a relative path and a bare name differently. When nothing is found,
// command->program stays empty, which is what isValid() tests.
void findProgram(const QString &program, LaunchCommand *command)
{
    if (program.startsWith(QLatin1Char('/'))) {
        const QString path = SystemPaths::resolve(program);
        if (isExecutableFile(path)) {
            command->program = path;
            command->inRoot = hasRootPrefix();
        } else if (isExecutableFile(program)) {
            command->program = program;
        }
        return;
    }
    // A relative path names nothing that stays put.
    if (program.contains(QLatin1Char('/')))
        return;
    // With the root at "/" the directory list is skipped and PATH decides at once.
    // findExecutable() returns an empty string when it finds nothing.
    command->program = hasRootPrefix() ? findInRoot(program) : QString();
    command->inRoot = !command->program.isEmpty();
    if (!command->inRoot)
        command->program = QStandardPaths::findExecutable(program);
}

// The value of Exec in the [Desktop Entry] group; desktop files are no INI
// files (commas and semicolons are plain text), so read by hand.
QString execLine(QFile &file)
{
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(kMaxDesktopLine)).trimmed();
        // Another group header switches inEntry off again, so the Exec of a "[Desktop Action ...]"
        // group is not taken for the main one.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return QString();
}

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

LaunchCommand resolveLaunchCommand(const QString &commandLine)
{
    LaunchCommand command;
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return command;
    findProgram(words.takeFirst(), &command);
    command.arguments = words;
    return command;
}

QString desktopExecOf(const QString &pkgName)
{
    // The name becomes part of a file path below, so it is checked before that path is built.
    if (!isValidPackageName(pkgName))
        return QString();
    const QString file =
        SystemPaths::resolve(QStringLiteral("/usr/share/applications/%1.desktop").arg(pkgName));
    QFile desktop(file);
    if (!QFileInfo(file).isFile() || desktop.size() > kMaxDesktopFile || !desktop.open(QIODevice::ReadOnly))
        return QString();
    QString exec = execLine(desktop);
    // Field codes stand for files and the like; a plain start has none.
    exec.remove(QRegularExpression(QStringLiteral("%[fFuUdDnNickvm]")));
    // Removing a code can leave a blank behind, as when "foo %U" becomes "foo ", and trimmed()
    // takes it off.
    return exec.replace(QLatin1String("%%"), QLatin1String("%")).trimmed();
}

// Expects a valid command: an empty program would come out as the empty word ''.
QString shellCommandLine(const LaunchCommand &command)
{
    QStringList words{shellQuoted(command.program)};
    for (const QString &argument : command.arguments)
        words << shellQuoted(argument);
    return words.join(QLatin1Char(' '));
}
