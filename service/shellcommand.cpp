/*
 * Recognises a few forms of copy, remove and shortcut command lines and turns them into a
 * ShellCommand; nothing is run here. parse() splits the line and picks the route: a shell's -c
 * script goes through splitShellWords() and parseSimple(), another shell call through
 * parseScript(), and a command without a shell can only be a removal. The glob lists run parallel
 * to the words, so the parsers can tell an unquoted star from a literal one. Whatever does not fit
 * a known form is refused as a whole.
 */
#include "service/shellcommand.h"

#include "client/database/packagename.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// These lists are compared with the whole first word, so the same tool under another path is not
// recognised.
const QStringList kShells = {"sh", "/bin/sh", "/usr/bin/sh", "bash", "/bin/bash", "/usr/bin/bash"};
const QStringList kCopyTools = {"install", "/usr/bin/install", "cp", "/bin/cp", "/usr/bin/cp"};
const QStringList kRemoveTools = {"rm", "/bin/rm", "/usr/bin/rm"};

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// An absolute path without ".", ".." or empty components.
bool isCleanAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path;
}

// "<dir>/.zebpkg/<pkg>" → dir part and package name.
bool splitPackageDir(const QString &path, ShellCommand &out)
{
    const QString clean = withoutTrailingSlash(path);
    if (!isCleanAbsolute(clean))
        return false;
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString dir = clean.left(slash);
    const QString name = clean.mid(slash + 1);
    // "/home/u/.zebpkg/foo/" gives "/home/u/.zebpkg" and "foo". The slash in the suffix makes
    // ".zebpkg" a whole path component, and `out` stays untouched unless both tests pass.
    if (!dir.endsWith(QLatin1String("/.zebpkg")) || !isValidPackageName(name, false))
        return false;
    out.downloadDir = dir;
    out.packageName = name;
    return true;
}

// Accepts one globbed source and one target, named by -t or as the sole plain operand. An option
// not listed here fails the parse instead of being skipped, since it could change what the command
// means.
bool parseCopy(const QStringList &words, const QList<QList<int>> &globs, ShellCommand &out)
{
    QString source;
    QStringList plain;
    QString target;
    for (int i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        const bool isGlob = !globs.at(i).isEmpty();
        if (!isGlob && w.startsWith(QLatin1Char('-'))) {
            if (w == QLatin1String("-m") && i + 1 < words.size()
                && (words.at(i + 1) == QLatin1String("644") || words.at(i + 1) == QLatin1String("0644"))
                && globs.at(i + 1).isEmpty()) {
                // Steps over the mode so that it is not taken for an operand.
                ++i;
            } else if (w == QLatin1String("-t") && i + 1 < words.size() && target.isEmpty()
                       && globs.at(i + 1).isEmpty()) {
                // A second -t, or one without a following word, misses this branch and is refused
                // below.
                target = words.at(++i);
            } else if (w != QLatin1String("-m644") && w != QLatin1String("-m0644")
                       && w != QLatin1String("-p") && w != QLatin1String("-f")
                       && w != QLatin1String("-v")) {
                return false;
            }
            continue;
        }
        if (isGlob) {
            // Only one source: "<dir>/*.deb" with just that "*" unquoted.
            if (!source.isEmpty() || globs.at(i).size() != 1
                || !w.endsWith(QLatin1String("/*.deb")) || globs.at(i).first() != w.size() - 5)
                return false;
            source = w;
        } else {
            plain << w;
        }
    }
    if (target.isEmpty() && plain.size() == 1)
        target = plain.takeFirst();
    // A plain word left over beside a -t target also ends here.
    if (source.isEmpty() || !plain.isEmpty() || target.isEmpty())
        return false;
    if (!splitPackageDir(source.left(source.size() - 6), out))
        return false;
    const QString dest = withoutTrailingSlash(target);
    if (!isCleanAbsolute(dest))
        return false;
    out.archiveDir = dest;
    out.kind = ShellCommand::CopyArchives;
    return true;
}

// Needs a recursive flag and exactly one operand. A force flag is accepted but not recorded, and a
// glob in any word is refused.
bool parseRemove(const QStringList &words, const QList<QList<int>> &globs, ShellCommand &out)
{
    bool recursive = false;
    QStringList operands;
    for (int i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (!globs.at(i).isEmpty())
            return false;
        if (w == QLatin1String("--recursive") || w == QLatin1String("--force")) {
            recursive |= w == QLatin1String("--recursive");
        } else if (w.startsWith(QLatin1Char('-')) && w.size() > 1) {
            // Short flags may be combined: "-rf" passes, while "-rv" and "--" are refused at the
            // first other character.
            for (int c = 1; c < w.size(); ++c) {
                const QChar flag = w.at(c);
                if (flag == QLatin1Char('r') || flag == QLatin1Char('R'))
                    recursive = true;
                else if (flag != QLatin1Char('f'))
                    return false;
            }
        } else {
            operands << w;
        }
    }
    if (!recursive || operands.size() != 1 || !splitPackageDir(operands.first(), out))
        return false;
    out.kind = ShellCommand::RemoveDownload;
    return true;
}

// The sizes count the shell and the script path, so shortcut.sh takes four arguments and
// rmshortcut.sh three. For a shell on its own, value(1) is empty and matches neither name.
bool parseScript(const QStringList &argv, ShellCommand &out)
{
    const QString script = QFileInfo(argv.value(1)).fileName();
    if (script == QLatin1String("shortcut.sh") && argv.size() == 6)
        out.kind = ShellCommand::CreateShortcut;
    else if (script == QLatin1String("rmshortcut.sh") && argv.size() == 5)
        out.kind = ShellCommand::RemoveShortcut;
    else
        return false;
    out.scriptPath = argv.value(1);
    out.scriptArgs = argv.mid(2);
    return true;
}

bool parseSimple(const QStringList &words, const QList<QList<int>> &globs, ShellCommand &out)
{
    if (words.isEmpty())
        return false;
    if (kCopyTools.contains(words.first()))
        return parseCopy(words, globs, out);
    if (kRemoveTools.contains(words.first()))
        return parseRemove(words, globs, out);
    return false;
}

} // namespace

// Splits plain words, quotes and backslash escapes as a shell would, and returns false for syntax
// that needs more of a shell, such as variables, pipes or redirections. globs.at(i) holds the
// positions of the unquoted stars in words.at(i). After false, both lists may be partly filled.
bool splitShellWords(const QString &script, QStringList &words, QList<QList<int>> &globs)
{
    words.clear();
    globs.clear();
    QString word;
    QList<int> wordGlobs;
    // Kept apart from word.isEmpty() so that a quoted empty string still counts as a word.
    bool inWord = false;
    auto finish = [&]() {
        if (inWord) {
            words << word;
            globs << wordGlobs;
        }
        word.clear();
        wordGlobs.clear();
        inWord = false;
    };
    // Quotes and backslashes are handled by earlier branches; the other characters here are
    // refused only when unquoted, so "a=b" passes in quotes but not bare.
    static const QString forbidden = QStringLiteral(";&|<>()$`\\\"'#~?[]{}!=\n\r");
    for (int i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
        } else if (c == QLatin1Char('\'')) {
            const int end = script.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return false;
            word += script.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i; i < script.size() && script.at(i) != QLatin1Char('"'); ++i) {
                const QChar d = script.at(i);
                if (d == QLatin1Char('$') || d == QLatin1Char('`'))
                    return false;
                // Inside double quotes a backslash escapes only these four characters; before
                // another one it stays in the word.
                if (d == QLatin1Char('\\') && i + 1 < script.size()
                    && QStringLiteral("$`\"\\").contains(script.at(i + 1)))
                    ++i;
                word += script.at(i);
            }
            if (i >= script.size())
                return false;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= script.size() || script.at(i + 1) == QLatin1Char('\n'))
                return false;
            word += script.at(++i);
            inWord = true;
        } else if (c == QLatin1Char('*')) {
            // Taken before the star is appended, so it is the star's own index: 1 for a*.deb.
            wordGlobs << word.size();
            word += c;
            inWord = true;
        } else if (forbidden.contains(c) || c.category() == QChar::Other_Control) {
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    finish();
    return true;
}

ShellCommand ShellCommand::parse(const QString &command)
{
    ShellCommand out;
    // This split honours double quotes only, so sh -c "rm -rf /x" gives three words, the last
    // being a script that is split again.
    const QStringList argv = QProcess::splitCommand(command);
    if (argv.isEmpty())
        return out;
    QStringList words;
    QList<QList<int>> globs;
    bool ok = false;
    if (kShells.contains(argv.first())) {
        // With further words after the script, parseScript() sees "-c" as the script name and
        // refuses.
        if (argv.size() == 3 && argv.at(1) == QLatin1String("-c")) {
            ok = splitShellWords(argv.at(2), words, globs) && parseSimple(words, globs, out);
        } else {
            ok = parseScript(argv, out);
        }
    } else {
        // Without a shell no word is expanded: a literal "*" is no glob.
        for (const QString &w : argv) {
            words << w;
            // The parsers index both lists alike, so each word needs an entry even when it is
            // empty.
            globs << QList<int>();
        }
        // Copies are not tried, because parseCopy() requires a glob and there are none here.
        ok = kRemoveTools.contains(argv.first()) && parseRemove(words, globs, out);
    }
    // A parser can fail after filling fields, as parseCopy() does when the target path is not
    // clean, so a fresh object is returned.
    if (!ok)
        return ShellCommand();
    return out;
}
