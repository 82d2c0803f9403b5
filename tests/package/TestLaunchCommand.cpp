// The parts of an installed program's start that read what others wrote: a
// package's desktop entries and their Exec lines, dpkg's file lists, and
// paths inside the system root, whose links must never lead out to the
// host's files.
#include "client/package/launchcommand.h"
#include "client/package/packagefiles.h"
#include "tests/support/installedpackage.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <climits>
#include <sys/stat.h>

namespace {

// XDG_CURRENT_DESKTOP for the life of the object ("(unset)": unset).
class DesktopNamed
{
public:
    // Both members are read before the variable is changed, as initializers run ahead of the body.
    // m_had is kept beside m_old because an empty old value alone would not tell a variable set to
    // nothing from one that was not set.
    explicit DesktopNamed(const QString &desktops) : m_old(qgetenv(kName)), m_had(qEnvironmentVariableIsSet(kName))
    {
        // An empty string is a value of its own and is put into the environment, so a row can tell
        // "set but empty" from "unset".
        if (desktops == QLatin1String("(unset)"))
            qunsetenv(kName);
        else
            qputenv(kName, desktops.toUtf8());
    }
    ~DesktopNamed()
    {
        // Restoring the unset state needs qunsetenv: putting back the empty m_old would leave the
        // variable set and change what later rows see.
        if (m_had)
            qputenv(kName, m_old);
        else
            qunsetenv(kName);
    }

private:
    static constexpr const char *kName = "XDG_CURRENT_DESKTOP";
    const QByteArray m_old;
    const bool m_had;
};

// An environment variable set (or unset, for a null value) for the life of
// the object.
class EnvSet
{
public:
    // Works like DesktopNamed for a variable of any name. The value is tested with isNull and not
    // isEmpty, so an empty but non-null array still sets the variable.
    EnvSet(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvSet()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object. The callers pass string literals.
    const char *const m_name;
    const QByteArray m_old;
    const bool m_had;
};

// A desktop file below the root, or a link when `text` is "-> TARGET".
bool writeEntry(const TestEnv::TempRoot &root, const QString &path, const QString &text)
{
    // The target is what follows the three characters "-> ", and it goes into the link as written,
    // without the root in front. An absolute target therefore names a host path to the kernel, and
    // only code that resolves links within the root finds the file. The folder is made first
    // because QFile::link does not create it.
    if (!text.startsWith("-> "))
        return root.writeFile(path, text.toUtf8());
    return QDir().mkpath(QFileInfo(root.path(path)).path()) && QFile::link(text.mid(3), root.path(path));
}

} // namespace

// Each case builds a temporary root with an installed package in it, asks the launch and shortcut
// functions about that package by name, and compares the command, the entries or the refusal text.
// Those functions are given no root, yet answer with paths below the one just made, so the root
// and its files must be there before the call. Environment guards are declared after the root and
// put the variables back when the case ends, early return included.
class TestLaunchCommand : public QObject
{
    Q_OBJECT
private slots:
    void desktopExecWords_data();
    void desktopExecWords();
    void desktopEntriesAreReadByTheRules_data();
    void desktopEntriesAreReadByTheRules();
    void entriesAreReadUpToTheBound_data();
    void entriesAreReadUpToTheBound();
    void desktopFilesAreReadUpToTheByteBound_data();
    void desktopFilesAreReadUpToTheByteBound();
    void entriesOfTheSameIdComeFirst_data();
    void entriesOfTheSameIdComeFirst();
    void oneIdIsOneEntry_data();
    void oneIdIsOneEntry();
    void fileListLinesAreNeverSplit();
    void realPathStaysInTheRoot_data();
    void realPathStaysInTheRoot();
    void rowCommandIsBounded_data();
    void rowCommandIsBounded();
    void shortcutsAreTheEntriesOpenStarts();
    void shortcutsNeverTakeAnotherPackages();
    void launcherOfAFileReadInThePackagesPlace();
};

// A row has either words or a fault: a line with any error yields an empty word list, not the
// words read up to the error.
void TestLaunchCommand::desktopExecWords_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("fault"); // a part of it; empty: none
    QTest::newRow("spaces split") << " /usr/bin/app  --a -b " << QStringList{"/usr/bin/app", "--a", "-b"} << "";
    // A code that is a whole word takes the word with it, so %U, %i and %k leave nothing. Inside a
    // word only the code goes, and "--name=%c" stays as "--name=".
    QTest::newRow("field codes go, alone or inside a word")
        << "app %U --name=%c %i %k" << QStringList{"app", "--name="} << "";
    QTest::newRow("deprecated field codes go") << "app %d %D %n %N %v %m" << QStringList{"app"} << "";
    // The pair is taken as one unit before field codes are looked for: "%%f" becomes the text "%f"
    // and not a percent sign followed by a file code.
    QTest::newRow("%% is a percent sign") << "app 100%% %%f \"%%\"" << QStringList{"app", "100%", "%f", "%"} << "";
    // Two layers of escapes are undone here. The four backslashes at the end become two by the
    // string rule and then one by the quoting rule, which is the single backslash expected.
    QTest::newRow("double quotes group, backslash escapes inside")
        << R"(app "a b" "say \"hi\"" "\$HOME \`x\` \\\\")" << QStringList{"app", "a b", "say \"hi\"", "$HOME `x` \\"}
        << "";
    // The order shows in the last word: \s is turned into a space first, so the unquoted a\sb
    // splits into "a" and "b", while the quoted one stays "a b".
    QTest::newRow("string escapes come first") << R"(app "a\sb" "x\\\\y" a\sb)"
                                                << QStringList{"app", "a b", "x\\y", "a", "b"} << "";
    QTest::newRow("an empty quoted word stays") << R"(app "" x)" << QStringList{"app", "", "x"} << "";
    QTest::newRow("shell text inside quotes is only text")
        << R"(app "(id);rm >f |x& 'y' ~ * ? #")" << QStringList{"app", "(id);rm >f |x& 'y' ~ * ? #"} << "";

    QTest::newRow("empty") << "   " << QStringList() << "no program";
    QTest::newRow("unclosed quote") << R"(app "a b)" << QStringList() << "an unclosed quote";
    QTest::newRow("single quotes do not quote") << "app 'a b'" << QStringList()
                                                << "the reserved character \"'\" outside quotes";
    QTest::newRow("shell text outside quotes") << "app $(id)" << QStringList()
                                               << "the reserved character \"$\" outside quotes";
    // One row for each character. With ">" the line is "app a>b", so the character stands inside a
    // word, where a check of word starts alone would miss it. The single quote and the dollar sign
    // have rows of their own that also check the character named in the fault.
    for (const char reserved : QByteArray("\\><~|&;*?#()`"))
        QTest::addRow("reserved %c outside quotes", reserved)
            << QStringLiteral("app a%1b").arg(QLatin1Char(reserved)) << QStringList() << "outside quotes";
    // The escape becomes a real tab before splitting. A tab does not separate words as a space
    // does, so it counts as a reserved character.
    QTest::newRow("a tab made by a string escape") << R"(app\t-x)" << QStringList() << "outside quotes";
    QTest::newRow("an unknown field code") << "app %x" << QStringList() << "the unknown field code %x";
    QTest::newRow("a lone %") << "app 100%" << QStringList() << "a lone %";
    QTest::newRow("a field code inside quotes") << R"(app "%f")" << QStringList()
                                                << "an unescaped \"%\" inside quotes";
    QTest::newRow("an unescaped $ inside quotes") << R"(app "$HOME")" << QStringList() << "inside quotes";
    QTest::newRow("a backslash before another character inside quotes")
        << R"(app "a\qb")" << QStringList() << "an unescaped \"\\\" inside quotes";
    // %F and %U can stand for several files, which one word cannot hold, so they must be words of
    // their own. That is stricter than for %c above, which is dropped from inside a word.
    QTest::newRow("%F inside a word") << "app --files=%F" << QStringList() << "%F or %U inside a word";
    // The empty quotes add no text but make the word more than the bare code, so it is refused
    // like the row before.
    QTest::newRow("%U with a quoted part") << R"(app ""%U)" << QStringList() << "%F or %U inside a word";
    QTest::newRow("two file codes") << "app %f %u" << QStringList() << "more than one file or address";
    QTest::newRow("a field code as the program") << "%f app" << QStringList() << "a field code in the program";
}

void TestLaunchCommand::desktopExecWords()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, words);
    QFETCH(QString, fault);
    QString got;
    // The leading :: is needed: this slot has the same name as the function under test and would
    // hide it.
    QCOMPARE(::desktopExecWords(exec, &got), words);
    // With no fault expected the text must be empty, so a line that is read correctly but still
    // leaves a complaint fails as well.
    QVERIFY2(fault.isEmpty() ? got.isEmpty() : got.contains(fault), qPrintable(got));
}

// The desktop files of a package "zz-app": for each, its name below
// /usr/share/applications (or an absolute path; with a leading "!" written
// but not in the package's file list), a line break, its text; a text
// "-> TARGET" makes it a symbolic link to TARGET.
static QString desktopFile(const QString &name, const QString &text)
{
    // The first line break is the separator that desktopEntriesAreReadByTheRules splits at, so a
    // name must not contain one, while the text may.
    return name + "\n" + text;
}

// There is no Exec key in it, so each row adds the one it is about. Used alone it is an entry that
// a menu shows but that cannot be started.
static const QString kEntry = "[Desktop Entry]\nType=Application\nName=App\n";
// XDG_CURRENT_DESKTOP unset
static const QString kNoDesktop = "(unset)";

void TestLaunchCommand::desktopEntriesAreReadByTheRules_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("cmd");         // the installed row's command
    QTest::addColumn<QString>("desktops");    // XDG_CURRENT_DESKTOP
    QTest::addColumn<QStringList>("started"); // empty: nothing
    QTest::addColumn<QString>("why");         // a part of it, when nothing starts
    // The entry runs zz-app while most rows give /usr/bin/env as the row's command. A result of
    // zz-app with --own therefore shows that the entry's Exec line was used and not the command of
    // the row.
    const QString exec = "Exec=/usr/bin/zz-app --own\n";
    const QStringList own{"/usr/bin/zz-app", "--own"};
    const QString env = "/usr/bin/env";
    const QString gnome = "GNOME";
    // lineBytes counts the line without its break: comment(8192) is the 8 bytes of "Comment=",
    // 8184 times "c", and a line break beyond the count.
    auto comment = [](int lineBytes) { return "Comment=" + QString(lineBytes - 8, 'c') + "\n"; };
    // The extra text comes after the Exec line, so plain keys still belong to [Desktop Entry], and
    // a group header in it starts a new group behind a complete entry.
    auto entry = [&](const QString &name, const QString &more) { return desktopFile(name, kEntry + exec + more); };
    auto app = [&](const QString &more) { return QStringList{entry("zz-app.desktop", more)}; };

    QTest::newRow("an application entry") << app("") << env << gnome << own << "";
    // The line ends in \r\n, and the carriage return must not become part of the last argument,
    // which is expected to be exactly "--own".
    QTest::newRow("comments, blank lines and spaces around the =")
        << QStringList{desktopFile("zz-app.desktop", "# made by hand\n\n" + kEntry + "Exec = /usr/bin/zz-app --own\r\n")}
        << env << gnome << own << "";
    // Each of these keys would hide the entry or change its start if it were read into the main
    // group.
    QTest::newRow("keys of another group do not count")
        << app("[Desktop Action new]\nExec=/usr/bin/env\nTerminal=true\nNoDisplay=true\nHidden=true\n") << env << gnome
        << own << "";
    QTest::newRow("a line of 8192 bytes is read") << app(comment(8192)) << env << gnome << own << "";
    QTest::newRow("a line of 8193 bytes is refused")
        << app(comment(8193)) << env << gnome << QStringList() << "a line longer than 8192 bytes";
    // The comment part is 8 + 8183 = 8191 bytes, and "Exec=" follows on the same line. A reader
    // that took the line in pieces of that size would find a key at the start of the next piece.
    // The file is refused whole, although a proper Exec line comes after.
    QTest::newRow("the tail of a long line is no key")
        << QStringList{desktopFile("zz-app.desktop",
                                   kEntry + "Comment=" + QString(8191 - 8, 'c') + "Exec=/usr/bin/env --tail\n" + exec)}
        << env << gnome << QStringList() << "a line longer than 8192 bytes";
    // The file is filled up with comment lines because one long line would run into the line bound
    // instead of the size bound being tested.
    QString mebibyte = kEntry + exec;
    while (mebibyte.size() + 8000 <= (1 << 20))
        mebibyte += comment(7999);
    // Brings the text to exactly 1048576 bytes. It starts at 69, and 131 lines of 8000 make
    // 1048069, so this line has the 507 left: the "#" and 506 times "x". The text is plain ASCII,
    // so its length in characters is its length in bytes.
    mebibyte += "#" + QString((1 << 20) - mebibyte.size() - 1, 'x');
    QTest::newRow("a file of 1 MiB is read") << QStringList{desktopFile("zz-app.desktop", mebibyte)} << env << gnome
                                             << own << "";
    // One more "x" makes 1048577 bytes, and the last line is still far below 8192, so only the
    // size can be the reason.
    QTest::newRow("a file over 1 MiB is refused") << QStringList{desktopFile("zz-app.desktop", mebibyte + "x")} << env
                                                  << gnome << QStringList() << "larger than 1048576 bytes";
    // The first entry has the package's name and would win, but %Q is no known field code. A bad
    // entry costs only itself, and the search goes on.
    QTest::newRow("an invalid entry is passed over for the next")
        << QStringList{desktopFile("zz-app.desktop", kEntry + "Exec=/usr/bin/env %Q\n"), entry("zz-second.desktop", "")}
        << env << gnome << own << "";
    QTest::newRow("a second [Desktop Entry] group")
        << app("[Desktop Entry]\nName=Again\n") << env << gnome << QStringList() << "a second [Desktop Entry] group";
    // Neither value wins by coming first or last: a repeated key makes the whole entry invalid.
    QTest::newRow("a key given twice") << app("NoDisplay=false\nNoDisplay=true\n") << env << gnome << QStringList()
                                       << "the key NoDisplay twice";
    QTest::newRow("Type=Link") << QStringList{desktopFile("zz-app.desktop", "[Desktop Entry]\nType=Link\n" + exec)}
                               << env << gnome << QStringList() << "no application entry";
    QTest::newRow("no Type") << QStringList{desktopFile("zz-app.desktop", "[Desktop Entry]\n" + exec)} << env << gnome
                             << QStringList() << "no application entry";

    // What a menu would not show starts nothing.
    QTest::newRow("Hidden=true") << app("Hidden=true\n") << env << gnome << QStringList() << "passed over: hidden";
    QTest::newRow("NoDisplay=true") << app("NoDisplay=true\n") << env << gnome << QStringList()
                                    << "passed over: NoDisplay=true";
    QTest::newRow("NoDisplay=false") << app("NoDisplay=false\n") << env << gnome << own << "";
    // Only the words true and false are booleans here. Anything else is refused, not taken as one
    // of the two.
    QTest::newRow("NoDisplay that is no boolean") << app("NoDisplay=1\n") << env << gnome << QStringList()
                                                  << "NoDisplay=1 is no boolean";
    QTest::newRow("TryExec missing") << app("TryExec=/usr/bin/zz-not-there\n") << env << gnome << QStringList()
                                     << "its TryExec program is not found";
    QTest::newRow("TryExec missing, a bare name") << app("TryExec=zz-not-there\n") << env << gnome << QStringList()
                                                  << "its TryExec program is not found";
    // The readme is put into the root by the test, so the file is there and is turned down for not
    // being executable.
    QTest::newRow("TryExec not executable") << app("TryExec=/usr/share/zz-app/readme\n") << env << gnome
                                            << QStringList() << "its TryExec program is not found";
    // The test program itself exists on the host and can be run, but is not in the temporary root.
    // Looking the absolute path up on the host would let this entry through.
    QTest::newRow("TryExec of the host, not the root")
        << app("TryExec=" + QCoreApplication::applicationFilePath() + "\n") << env << gnome << QStringList()
        << "its TryExec program is not found";
    QTest::newRow("TryExec present") << app("TryExec=/usr/bin/zz-app\n") << env << gnome << own << "";
    QTest::newRow("TryExec present, a bare name in the root") << app("TryExec=zz-app\n") << env << gnome << own << "";
    // sh is none of the programs the test installs in the root, so a bare name is also looked for
    // on PATH, unlike the absolute path above.
    QTest::newRow("TryExec present, a bare name on PATH") << app("TryExec=sh\n") << env << gnome << own << "";
    QTest::newRow("OnlyShowIn this desktop") << app("OnlyShowIn=KDE;GNOME;\n") << env << gnome << own << "";
    // The variable holds a list split by colons, and a match with one of its names is enough. The
    // same holds for NotShowIn further down.
    QTest::newRow("OnlyShowIn, the second desktop named")
        << app("OnlyShowIn=GNOME;\n") << env << "ubuntu:GNOME" << own << "";
    QTest::newRow("OnlyShowIn another desktop") << app("OnlyShowIn=LXQt;\n") << env << gnome << QStringList()
                                                << "not shown on this desktop";
    // With no desktop known, OnlyShowIn matches nothing and hides the entry, while NotShowIn also
    // matches nothing and leaves it shown, as the last row of this group checks.
    QTest::newRow("OnlyShowIn, no desktop named") << app("OnlyShowIn=GNOME;\n") << env << kNoDesktop
                                                  << QStringList() << "not shown on this desktop";
    QTest::newRow("OnlyShowIn, an empty desktop name") << app("OnlyShowIn=GNOME;\n") << env << ""
                                                       << QStringList() << "not shown on this desktop";
    // GNOME is only the beginning of GNOME-Classic, so a search for part of the text would wrongly
    // show the entry.
    QTest::newRow("OnlyShowIn, names compared whole")
        << app("OnlyShowIn=GNOME-Classic;\n") << env << gnome << QStringList() << "not shown on this desktop";
    QTest::newRow("NotShowIn this desktop") << app("NotShowIn=XFCE;GNOME;\n") << env << gnome << QStringList()
                                            << "not shown on this desktop";
    QTest::newRow("NotShowIn, the second desktop named") << app("NotShowIn=GNOME;\n") << env << "ubuntu:GNOME"
                                                         << QStringList() << "not shown on this desktop";
    QTest::newRow("NotShowIn another desktop") << app("NotShowIn=KDE;\n") << env << gnome << own << "";
    QTest::newRow("NotShowIn, no desktop named") << app("NotShowIn=GNOME;\n") << env << kNoDesktop << own << "";

    // Only a regular file in the applications directory counts; a link is
    // followed while it stays there.
    const QString real = "!zz-real.desktop\n" + kEntry + exec;
    QTest::newRow("a link staying inside")
        << QStringList{real, desktopFile("zz-app.desktop", "-> zz-real.desktop")} << env << gnome << own << "";
    // The target is an absolute path that must be looked up from the temporary root, as the host
    // has no such file.
    QTest::newRow("an absolute link staying inside the root's directory")
        << QStringList{real, desktopFile("zz-app.desktop", "-> /usr/share/applications/zz-real.desktop")} << env
        << gnome << own << "";
    // The target is a complete, valid entry that would start if it lay in the applications
    // directory. Only its place makes it refused.
    QTest::newRow("a link leading outside")
        << QStringList{"!/usr/share/zz-app/zz-app.desktop\n" + kEntry + exec,
                       desktopFile("zz-app.desktop", "-> ../zz-app/zz-app.desktop")}
        << env << gnome << QStringList() << "no regular file inside /usr/share/applications";
    // The chain ends at a good file inside the directory but passes through one outside, so each
    // step has to be checked and not just the end.
    QTest::newRow("a link leading outside and back")
        << QStringList{real, "!/usr/share/zz-app/hop.desktop\n-> ../applications/zz-real.desktop",
                       desktopFile("zz-app.desktop", "-> ../zz-app/hop.desktop")}
        << env << gnome << QStringList() << "no regular file inside";
    QTest::newRow("two links leading to each other")
        << QStringList{desktopFile("zz-app.desktop", "-> zz-loop.desktop"), desktopFile("zz-loop.desktop", "-> zz-app.desktop")}
        << env << gnome << QStringList() << "no regular file inside";
    // Writing a file x below it makes zz-app.desktop a directory, which has the right name but is
    // no regular file.
    QTest::newRow("a directory") << QStringList{"zz-app.desktop/x\nx"} << env << gnome << QStringList()
                                 << "no regular file inside";
    // The slash becomes a dash in the ID, so zz/app.desktop is zz-app.desktop, the entry named
    // after the package. It wins over other.desktop, which is listed first.
    QTest::newRow("an entry in a sub-folder, by its ID")
        << QStringList{desktopFile("other.desktop", kEntry + "Exec=/usr/bin/env --other\n"), entry("zz/app.desktop", "")}
        << "" << gnome << own << "";
    QTest::newRow("an entry in a sub-folder, by the same rules")
        << QStringList{entry("zz/app.desktop", "NoDisplay=true\n")} << env << gnome << QStringList()
        << "passed over: NoDisplay=true";
    // The zz folder is made first so that the path with ".." leads to a real file on disk. The
    // entry is left out because of how the list spells it, and not because the file is absent.
    QTest::newRow("a listed path with \"..\" is no entry")
        << QStringList{"zz/x\nx", entry("zz/../zz-app.desktop", "")} << env << gnome << QStringList()
        << "the package has no desktop entry";
    QTest::newRow("a file elsewhere is no entry")
        << QStringList{"/usr/share/zz-app/zz-app.desktop\n" + kEntry + exec} << env << gnome << QStringList()
        << "the package has no desktop entry";

    // A menu shows these; 打开 cannot start them, and no launcher is made.
    QTest::newRow("shown, an invalid Exec line")
        << QStringList{desktopFile("zz-app.desktop", kEntry + "Exec=/usr/bin/zz-app $(id)\n")} << env << gnome
        << QStringList() << "no usable Exec line (the reserved character \"$\" outside quotes)";
    QTest::newRow("shown, no Exec line") << QStringList{desktopFile("zz-app.desktop", kEntry)} << env << gnome
                                         << QStringList() << "no usable Exec line";
    QTest::newRow("shown, its program missing")
        << QStringList{desktopFile("zz-app.desktop", kEntry + "Exec=/usr/bin/zz-gone --own\n")} << env << gnome
        << QStringList() << "its program \"/usr/bin/zz-gone\" is not found";
    // The same rule as for TryExec: an absolute program must be in the root, and one found only on
    // the host does not count.
    QTest::newRow("shown, its program on the host only")
        << QStringList{desktopFile("zz-app.desktop", kEntry + "Exec=" + QCoreApplication::applicationFilePath() + "\n")}
        << env << gnome << QStringList() << "is not found";
    QTest::newRow("shown, Terminal no boolean") << app("Terminal=yes\n") << env << gnome << QStringList()
                                                << "Terminal=yes is no boolean";

    // One file for each desktop-file ID: the ID as one name before a
    // sub-folder's file, whatever the list's order.
    QTest::newRow("a-b.desktop before a/b.desktop of one package")
        << QStringList{desktopFile("zz/app.desktop", kEntry + "Exec=/usr/bin/env --sub\n"), entry("zz-app.desktop", "")}
        << env << gnome << own << "";
    // A hidden file still holds its ID. The shown zz/app.desktop has the same ID and must not step
    // in for it, so nothing starts.
    QTest::newRow("a-b.desktop before a/b.desktop, the first hidden")
        << QStringList{entry("zz/app.desktop", ""), entry("zz-app.desktop", "Hidden=true\n")} << env << gnome
        << QStringList() << "passed over: hidden";

    // The entry named after the package, then the one of the row's program,
    // then the first one shown.
    const QString envHelp = kEntry + "Exec=/usr/bin/env --help\n";
    QTest::newRow("the package's entry before the row's program")
        << QStringList{desktopFile("env.desktop", envHelp), entry("zz-app.desktop", "")} << env << gnome << own << "";
    // The helper listed first runs the same program but is hidden, so it is skipped.
    // zz-app-tool.desktop merely begins with the package's name, which does not make it the
    // package's entry.
    QTest::newRow("two entries of one program, the hidden helper first")
        << QStringList{desktopFile("zz-restore.desktop", kEntry + "Exec=/usr/bin/env --restore\nNoDisplay=true\n"),
                       desktopFile("zz-main.desktop", envHelp), entry("zz-app-tool.desktop", "")}
        << env << gnome << QStringList{env, "--help"} << "";
    // Once the package's own entry is hidden, the row's program decides before the list order
    // does: zz-first.desktop is listed earlier and shown, but runs another program.
    QTest::newRow("the package's entry hidden, the row's program shown")
        << QStringList{entry("zz-app.desktop", "NoDisplay=true\n"), entry("zz-first.desktop", ""),
                       desktopFile("env.desktop", envHelp)}
        << env << gnome << QStringList{env, "--help"} << "";
    // All three are kept from the menu for different reasons. None may be used as a last resort
    // just because nothing better is left.
    QTest::newRow("no hidden entry as a fallback")
        << QStringList{entry("zz-app.desktop", "Hidden=true\n"),
                       desktopFile("env.desktop", envHelp + "OnlyShowIn=LXQt;\n"),
                       desktopFile("zz-tool.desktop", envHelp + "NoDisplay=true\n")}
        << env << gnome << QStringList() << "not shown on this desktop";
    QStringList many; // 64 shown entries of another program
    for (int i = 0; i < 64; ++i)
        many << desktopFile(QStringLiteral("zz-%1.desktop").arg(i, 2, 10, QLatin1Char('0')), envHelp);
    // All 64 entries before it match the row's program, and the package's own is the 65th listed.
    // It must still win, so the search cannot stop at the first match or after a small number of
    // entries.
    QTest::newRow("the package's entry after the 64th") << many + app("") << env << gnome << own << "";
}

// What "zz-app" starts when its file list names these desktop files and the
// row names `cmd`, and why it starts nothing.
void TestLaunchCommand::desktopEntriesAreReadByTheRules()
{
    QFETCH(QStringList, files);
    QFETCH(QString, cmd);
    QFETCH(QString, desktops);
    QFETCH(QStringList, started);
    QFETCH(QString, why);
    TestEnv::TempRoot root;
    const DesktopNamed named(desktops);
    // These programs only have to be found, as the command is compared and not run. env is there
    // because most rows name it as their command, and the readme serves the TryExec row.
    QMap<QString, QByteArray> installed{{"/usr/bin/env", "#!/bin/sh\n"},
                                        {"/usr/bin/zz-app", "#!/bin/sh\n"},
                                        {"/usr/share/zz-app/readme", "text"}};
    QStringList listed;
    for (const QString &file : files) {
        // Takes a row's text apart. "!zz-real.desktop" followed by its entry gives a name with a
        // mark, the path /usr/share/applications/zz-real.desktop and, from section 1 on, the whole
        // text with its line breaks. A name that starts with a slash is used as it is.
        const QString name = file.section('\n', 0, 0);
        const bool unlisted = name.startsWith('!');
        QString path = name.mid(unlisted ? 1 : 0);
        if (!path.startsWith('/'))
            path = "/usr/share/applications/" + path;
        QVERIFY(writeEntry(root, path, file.section('\n', 1)));
        // Unlisted files are on disk but unknown to the package, which is how a link target can
        // exist without being an entry.
        if (!unlisted)
            listed << path;
    }
    QVERIFY(TestEnv::installPackage(root, "zz-app", installed, listed));
    QString got;
    const LaunchCommand command = packageLaunchCommand("zz-app", cmd, &got);
    // The launchers made after an install are the entries "open" chooses from.
    QCOMPARE(packageShortcuts("zz-app").isEmpty(), !command.isValid());
    // The return matters: started.first() below must not be reached with an empty list. The reason
    // is checked as a part of the text, since the full text can also speak of other entries.
    if (started.isEmpty()) {
        QVERIFY2(!command.isValid(), qPrintable(command.program + " " + command.arguments.join(' ')));
        QVERIFY2(got.contains(why), qPrintable(got));
        return;
    }
    QVERIFY2(command.isValid(), qPrintable(got));
    // The program comes back as a path below the temporary root, while the arguments are compared
    // as written in the Exec line.
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
}

// More desktop entries than the bound: the entry named after the package is
// read wherever it is listed, the others up to the 4096th.
void TestLaunchCommand::entriesAreReadUpToTheBound_data()
{
    QTest::addColumn<int>("before"); // entries that start nothing, listed first
    QTest::addColumn<bool>("ownName"); // the last one listed is named after the package
    QTest::addColumn<bool>("starts");
    // With 4095 entries ahead, the last one is the 4096th and still inside the bound. One more
    // ahead makes it the 4097th, which is not read.
    QTest::newRow("the 4096th is read") << 4095 << false << true;
    QTest::newRow("the 4097th is not") << 4096 << false << false;
    // It is the 5001st in the list, yet is read because the entry named after the package is
    // looked for apart from the count.
    QTest::newRow("the package's own after the 4097th is") << 5000 << true << true;
}

void TestLaunchCommand::entriesAreReadUpToTheBound()
{
    QFETCH(int, before);
    QFETCH(bool, ownName);
    QFETCH(bool, starts);
    TestEnv::TempRoot root;
    QStringList listed;
    for (int i = 0; i < before; ++i) {
        // Padded to four digits, so 5000 entries run from zz-0000 to zz-4999. None of them has the
        // package's name.
        listed << QStringLiteral("/usr/share/applications/zz-%1.desktop").arg(i, 4, 10, QLatin1Char('0'));
        // Without an Exec line these count towards the bound but cannot be started, so a command
        // can come only from the last entry.
        QVERIFY(root.writeFile(listed.last(), kEntry.toUtf8()));
    }
    listed << QStringLiteral("/usr/share/applications/%1.desktop").arg(ownName ? "zz-app" : "zz-last");
    QVERIFY(root.writeFile(listed.last(), (kEntry + "Exec=/usr/bin/zz-app --own\n").toUtf8()));
    QVERIFY(TestEnv::installPackage(root, "zz-app", {{"/usr/bin/zz-app", "#!/bin/sh\n"}}, listed));
    QString why;
    // No row command is given, so only the package's name and the order of the list can choose.
    const LaunchCommand command = packageLaunchCommand("zz-app", QString(), &why);
    QCOMPARE(command.isValid(), starts);
    // The remark about the bound must appear exactly when it cost the package its start. In the
    // third row the own entry is found and the remark must stay away, though more than 4096 are
    // listed.
    QCOMPARE(why.contains("more than 4096 desktop entries, the others are not read"), !starts);
}

void TestLaunchCommand::desktopFilesAreReadUpToTheByteBound_data()
{
    QTest::addColumn<int>("before"); // desktop files of 1 MiB each that start nothing, listed first
    QTest::addColumn<bool>("ownName"); // the last one listed is named after the package
    QTest::addColumn<bool>("starts");
    // Seven files of 1 MiB leave room for the small last one below 8388608 bytes. Eight use up the
    // bound exactly, so in the next row nothing more fits.
    QTest::newRow("after 7 MiB of others") << 7 << false << true;
    QTest::newRow("after 8 MiB of others, not") << 8 << false << false;
    QTest::newRow("the package's own after 8 MiB of others") << 8 << true << true;
}

// One reading takes no more than 8 MiB of desktop files: the package's own
// entry comes first, and a pile of large others ends the reading.
void TestLaunchCommand::desktopFilesAreReadUpToTheByteBound()
{
    QFETCH(int, before);
    QFETCH(bool, ownName);
    QFETCH(bool, starts);
    TestEnv::TempRoot root;
    // NoDisplay keeps these files from being started. They have to be read to learn that, and so
    // they use up the bytes.
    QByteArray large = (kEntry + "NoDisplay=true\nExec=/usr/bin/zz-app --large\n").toUtf8();
    // Lines of 7003 bytes keep clear of the line bound of 8192. From 86 bytes the loop adds 149 of
    // them and stops at 1043533, which leaves room for the closing line.
    while (large.size() < (1 << 20) - 8000)
        large += "# " + QByteArray(7000, 'x') + "\n";
    // Fills up to exactly 1 MiB: 5043 bytes are left, and the "#", 5041 times "x" and the line
    // break take them. Each file thus stays within the bound for a single file, and only the sum
    // is tested.
    large += "#" + QByteArray((1 << 20) - large.size() - 2, 'x') + "\n";
    QStringList listed;
    for (int i = 0; i < before; ++i) {
        listed << QStringLiteral("/usr/share/applications/zz-%1.desktop").arg(i);
        QVERIFY(root.writeFile(listed.last(), large));
    }
    listed << QStringLiteral("/usr/share/applications/%1.desktop").arg(ownName ? "zz-app" : "zz-last");
    QVERIFY(root.writeFile(listed.last(), (kEntry + "Exec=/usr/bin/zz-app --own\n").toUtf8()));
    QVERIFY(TestEnv::installPackage(root, "zz-app", {{"/usr/bin/zz-app", "#!/bin/sh\n"}}, listed));
    QString why;
    const LaunchCommand command = packageLaunchCommand("zz-app", QString(), &why);
    QCOMPARE(command.isValid(), starts);
    QCOMPARE(why.contains("more than 8388608 bytes of desktop files, the others are not read"), !ownName && !starts);
}

void TestLaunchCommand::entriesOfTheSameIdComeFirst_data()
{
    QTest::addColumn<QString>("dataDirs"); // XDG_DATA_DIRS; null: unset
    QTest::addColumn<QString>("path");     // another file of the package's ID
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("started"); // empty: nothing
    QTest::addColumn<QString>("why");         // a part of it, when nothing starts
    const QString user = "/home/zz/.local/share/applications/";
    const QString local = "/usr/local/share/applications/";
    const QStringList own{"/usr/bin/zz-app", "--own"};
    // Stands for an unset XDG_DATA_DIRS, where the default directories apply. The /usr/local row
    // relies on that default placing /usr/local/share before /usr/share.
    const QString null;
    // The file needs no Type or Exec key to hide the package's entry. The reason names the path as
    // seen inside the root.
    QTest::newRow("the user's Hidden=true") << null << user + "zz-app.desktop" << "[Desktop Entry]\nHidden=true\n"
                                            << QStringList() << "menus read " + user + "zz-app.desktop in its place: hidden";
    // The user's zz/app.desktop and the package's zz-app.desktop have the same ID, so a file in a
    // sub-folder hides an entry directly in the directory.
    QTest::newRow("the user's Hidden=true in a sub-folder")
        << null << user + "zz/app.desktop" << "[Desktop Entry]\nHidden=true\n" << QStringList() << "hidden";
    QTest::newRow("/usr/local's NoDisplay=true")
        << null << local + "zz-app.desktop" << kEntry + "Exec=/usr/bin/zz-app\nNoDisplay=true\n" << QStringList()
        << "menus read " + local + "zz-app.desktop in its place: NoDisplay=true";
    QTest::newRow("the user's own Exec line")
        << null << user + "zz-app.desktop" << kEntry + "Exec=/usr/bin/zz-app --mine\n"
        << QStringList{"/usr/bin/zz-app", "--mine"} << "";
    QTest::newRow("the user's file of another ID") << null << user + "zz-other.desktop"
                                                   << "[Desktop Entry]\nHidden=true\n" << own << "";
    // The file is the kind that hides the entry in other rows. Only the order of the directories
    // is changed, and with /usr/share first the package's own file is met before it.
    QTest::newRow("/usr/share named before /usr/local")
        << "/usr/share:/usr/local/share" << local + "zz-app.desktop" << "[Desktop Entry]\nHidden=true\n" << own << "";
    QTest::newRow("a data directory of its own") << "/opt/zz/share:/usr/share" << "/opt/zz/share/applications/zz-app.desktop"
                                                 << "[Desktop Entry]\nHidden=true\n" << QStringList() << "hidden";
    // The file does exist at that place below the root, so a relative name taken as if it began
    // with a slash would hide the entry.
    QTest::newRow("a relative data directory is none")
        << "opt/zz/share:/usr/share" << "/opt/zz/share/applications/zz-app.desktop" << "[Desktop Entry]\nHidden=true\n"
        << own << "";
}

// A file of the package's desktop-file ID in a directory that menus read
// first stands for the package's entry: it hides it, or is read in its place.
void TestLaunchCommand::entriesOfTheSameIdComeFirst()
{
    QFETCH(QString, dataDirs);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QStringList, started);
    QFETCH(QString, why);
    TestEnv::TempRoot root;
    const DesktopNamed named("GNOME");
    // The path has no root in front, though the file is written below the temporary root: data
    // directories are looked up inside the root as well.
    const EnvSet dataHome("XDG_DATA_HOME", "/home/zz/.local/share");
    // A null row value is handed on as a null array, which makes EnvSet unset the variable instead
    // of setting it to nothing.
    const EnvSet dirs("XDG_DATA_DIRS", dataDirs.isNull() ? QByteArray() : dataDirs.toUtf8());
    QVERIFY(root.writeFile(path, text.toUtf8()));
    QVERIFY(TestEnv::installPackage(root, "zz-app",
                                    {{"/usr/bin/zz-app", "#!/bin/sh\n"},
                                     {"/usr/share/applications/zz-app.desktop",
                                      (kEntry + "Exec=/usr/bin/zz-app --own\n").toUtf8()}}));
    QString got;
    const LaunchCommand command = packageLaunchCommand("zz-app", QString(), &got);
    const QList<DesktopShortcut> shortcuts = packageShortcuts("zz-app");
    if (started.isEmpty()) {
        QVERIFY2(!command.isValid(), qPrintable(command.arguments.join(' ')));
        QVERIFY2(got.contains(why), qPrintable(got));
        // Starting and making launchers must agree: an entry that is hidden by another file gets
        // no launcher either.
        QVERIFY(shortcuts.isEmpty());
        return;
    }
    QVERIFY2(command.isValid(), qPrintable(got));
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
    // The launcher is a copy of the file menus read.
    QCOMPARE(shortcuts.size(), 1);
    // "--own" is the argument in the package's own file, so its presence tells which of the two
    // files was read and must be the launcher's source.
    const bool own = started.last() == QLatin1String("--own");
    QCOMPARE(shortcuts.first().source, root.path(own ? "/usr/share/applications/zz-app.desktop" : path));
}

// A path in a dpkg file list longer than PATH_MAX is passed over whole: its
// tail, which may look like a path of its own, is no file of the package.
void TestLaunchCommand::fileListLinesAreNeverSplit()
{
    TestEnv::TempRoot root;
    const QString tail = "/usr/share/applications/zz-other.desktop";
    const QString head = "/usr/share/doc/zz-app/";
    // The head has 22 characters and the filling is PATH_MAX less those, so the tail begins
    // exactly PATH_MAX characters into the line. A reader with a buffer of that size would take
    // the tail for the next path.
    const QString longPath = head + QString(PATH_MAX - head.size(), 'd') + tail;
    // The list is written by hand, as the case depends on its exact lines. An ordinary path
    // follows the long one to show that reading picks up again at the next line.
    QVERIFY(root.writeFile("/var/lib/dpkg/info/zz-app.list",
                           QStringLiteral("/.\n/usr\n%1\n/usr/bin/zz-app\n").arg(longPath).toUtf8()));
    QStringList visited;
    QVERIFY(PackageFiles::forEachFile("zz-app", [&](const QString &path) {
        visited << path;
        return true;
    }));
    QCOMPARE(visited, (QStringList{"/.", "/usr", "/usr/bin/zz-app"}));
}

void TestLaunchCommand::oneIdIsOneEntry_data()
{
    QTest::addColumn<QStringList>("listed"); // the package's file list, in its order
    const QString apps = "/usr/share/applications";
    // Both rows name the same files and folders, with only the order changed, and the test body
    // expects the same answer for both.
    QTest::newRow("the ID as a file name first") << QStringList{apps, apps + "/zz-x.desktop", apps + "/zz", apps + "/zz/x.desktop"};
    QTest::newRow("the sub-folder's file first") << QStringList{apps, apps + "/zz", apps + "/zz/x.desktop", apps + "/zz-x.desktop"};
}

// A package that ships zz-x.desktop and zz/x.desktop has one entry of the
// ID, whichever its list names first: the file menus read, its launcher
// named once, and neither of its files passed over as another's.
void TestLaunchCommand::oneIdIsOneEntry()
{
    QFETCH(QStringList, listed);
    TestEnv::TempRoot root;
    const DesktopNamed named("GNOME");
    const QString apps = "/usr/share/applications/";
    QVERIFY(writeEntry(root, apps + "zz-x.desktop", kEntry + "Exec=/usr/bin/zz-app --first\n"));
    QVERIFY(writeEntry(root, apps + "zz/x.desktop", kEntry + "Exec=/usr/bin/zz-app --second\n"));
    QVERIFY(TestEnv::installPackage(root, "zz-app", {{"/usr/bin/zz-app", "#!/bin/sh\n"}}));
    // Replaces the list made by installPackage just before, so that the row's order counts.
    // Written the other way round, the order under test would be lost.
    QVERIFY(root.writeFile("/var/lib/dpkg/info/zz-app.list", listed.join('\n').toUtf8() + "\n"));
    QStringList why;
    const QList<DesktopEntry> entries = shownDesktopEntries("zz-app", &why);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().path, apps + "zz-x.desktop");
    // The second file is left out without a word, because it is the package's own and no other
    // file has taken its place.
    QCOMPARE(why, QStringList());
    QCOMPARE(desktopEntryIds("zz-app"), QStringList{"zz-x.desktop"});
    const QList<PackageEntryId> ids = packageEntryIds("zz-app");
    QCOMPARE(ids.size(), 1);
    // The sub-folder's file belongs to the same package and must not turn up among the others of
    // this ID, or the package would appear to share it.
    QCOMPARE(ids.first().others, QStringList());
    QCOMPARE(packageShortcuts("zz-app").size(), 1);
}

void TestLaunchCommand::realPathStaysInTheRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("real"); // empty: refused
    QTest::newRow("a plain file") << "/usr/bin/app" << "/usr/bin/app";
    QTest::newRow("dots folded") << "/usr/./bin/../bin/app" << "/usr/bin/app";
    // Going up from the root stays at the root, so the extra dot-dots have no effect and cannot
    // lead to the host's folders.
    QTest::newRow("dot-dots stop at the root") << "/../../usr/bin/app" << "/usr/bin/app";
    QTest::newRow("relative link") << "/usr/bin/rel" << "/usr/lib/app/run";
    QTest::newRow("absolute link starts again at the root") << "/usr/bin/abs" << "/usr/lib/app/run";
    QTest::newRow("linked directory") << "/bin/app" << "/usr/bin/app";
    // /opt/lib-link leads to /usr/lib, and ".." from there is /usr, so the result is /usr/bin/app.
    // Folding the text before following the link would give /opt/bin/app, which does not exist.
    QTest::newRow("dot-dot after a linked directory is physical") << "/opt/lib-link/../bin/app" << "/usr/bin/app";
    // The link climbs more levels than /usr/bin has. The surplus is dropped at the temporary root,
    // as for dot-dots in the path itself.
    QTest::newRow("link climbing above the root") << "/usr/bin/up" << "/usr/bin/app";
    // Folding the text would give the existing /usr/bin/app. It is refused because app is a file,
    // and a path cannot go through a file even to come back out.
    QTest::newRow("through a file") << "/usr/bin/app/../app" << "";
    QTest::newRow("missing") << "/usr/bin/gone" << "";
    QTest::newRow("dangling link") << "/usr/bin/dangling" << "";
    // loop1 leads to loop2 and back, so following links must come to an end by itself and give
    // nothing.
    QTest::newRow("links in a loop") << "/usr/bin/loop1" << "";
    QTest::newRow("relative path") << "usr/bin/app" << "";
}

// A root with links of every kind; none of its targets exists on the host.
void TestLaunchCommand::realPathStaysInTheRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, real);
    TestEnv::TempRoot root;
    QVERIFY(root.writeFile("/usr/bin/app", "x"));
    QVERIFY(root.writeFile("/usr/lib/app/run", "x"));
    // QFile::link creates no folders, and nothing else in this test makes /opt.
    QVERIFY(QDir().mkpath(root.path("/opt")));
    const QList<QPair<QString, QString>> links{
        {"/usr/bin/rel", "../lib/app/run"}, {"/usr/bin/abs", "/usr/lib/app/run"},
        {"/bin", "usr/bin"},                {"/opt/lib-link", "/usr/lib"},
        {"/usr/bin/up", "../../../../../../../../usr/bin/app"},
        {"/usr/bin/dangling", "/usr/bin/zz-not-there"},
        {"/usr/bin/loop1", "loop2"},        {"/usr/bin/loop2", "/usr/bin/loop1"}};
    // The pair holds the link's own path first and its target second, while QFile::link takes the
    // target first. Only the link's path gets the root in front; the target stays as written, so
    // absolute ones need resolving within the root.
    for (const auto &link : links)
        QVERIFY(QFile::link(link.second, root.path(link.first)));
    QCOMPARE(PackageFiles::realPath(path), real);
}

void TestLaunchCommand::rowCommandIsBounded_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QStringList>("started"); // empty: nothing
    const QStringList envEntry{"/usr/bin/env", "--help"};
    const QStringList first{"/usr/bin/zz-app", "--own"};
    // "/usr/bin/env " is 13 bytes, so 4083 times "x" make exactly 4096 and the command may still
    // choose the env entry. The next row has one "x" more and falls back to the first entry
    // listed.
    QTest::newRow("4096 bytes choose") << "/usr/bin/env " + QString(4096 - 13, 'x') << true << envEntry;
    QTest::newRow("4097 bytes are not split") << "/usr/bin/env " + QString(4096 - 12, 'x') << true << first;
    // The command is 1413 characters long, but each of the 1400 takes three bytes in UTF-8: 4200 +
    // 13 = 4213 bytes, which is over the bound.
    QTest::newRow("bytes, not characters") << "/usr/bin/env " + QString(1400, QChar(0x4e2d)) << true << first;
    QTest::newRow("40 MB") << "/usr/bin/env " + QString(40 << 20, 'x') << true << first;
    // The command is within the bound and its program is installed, yet nothing starts: a row's
    // command only picks among entries and is not run itself.
    QTest::newRow("no entry: the row's program is not started")
        << "/usr/bin/env " + QString(4096 - 13, 'x') << false << QStringList();
    QTest::newRow("no entry, 4097 bytes") << "/usr/bin/env " + QString(4096 - 12, 'x') << false << QStringList();
}

// A row command beyond 4096 bytes is refused before it is split, with one
// log line naming the package: it chooses no entry. Without an entry the
// row starts nothing at all, not even the package's own program it names.
void TestLaunchCommand::rowCommandIsBounded()
{
    QFETCH(QString, cmd);
    QFETCH(bool, withEntries);
    QFETCH(QStringList, started);
    TestEnv::TempRoot root;
    // A QMap is ordered by its keys, so a-main.desktop comes before env.desktop however they are
    // inserted. The rows need that order to tell the fallback from the choice by program.
    QMap<QString, QByteArray> files{{"/usr/bin/env", "#!/bin/sh\n"}, {"/usr/bin/zz-app", "#!/bin/sh\n"}};
    if (withEntries) {
        // Listed first; none is named after the package.
        files.insert("/usr/share/applications/a-main.desktop", (kEntry + "Exec=/usr/bin/zz-app --own\n").toUtf8());
        files.insert("/usr/share/applications/env.desktop", (kEntry + "Exec=/usr/bin/env --help\n").toUtf8());
    }
    QVERIFY(TestEnv::installPackage(root, "zz-app", files));
    // Must be set before the call. Qt Test fails the case if the message does not come, so this
    // checks the log line and does not merely silence it. The size is counted in UTF-8 bytes, like
    // the bound.
    if (withEntries && cmd.toUtf8().size() > 4096)
        QTest::ignoreMessage(QtWarningMsg, "ignoring the installed command of zz-app - it is longer than 4096 bytes");
    QString why;
    const LaunchCommand command = packageLaunchCommand("zz-app", cmd, &why);
    if (started.isEmpty()) {
        QVERIFY(!command.isValid());
        // Both rows without entries give this same reason, whether the command was within the
        // bound or beyond it.
        QCOMPARE(why, QStringLiteral("the package has no desktop entry"));
        return;
    }
    QCOMPARE(command.program, root.path(started.first()));
    QCOMPARE(command.arguments, started.mid(1));
}

// The launchers put on the desktop after an install are made from the
// entries "open" starts, read the same way: one for each entry a menu
// shows, named by its desktop-file ID (a space in the path and a sub-folder
// included), none for a hidden one. The shortcut scripts take them as they
// are, and the removal takes every launcher an entry of the package names.
void TestLaunchCommand::shortcutsAreTheEntriesOpenStarts()
{
    TestEnv::TempRoot root;
    // Fixes the desktop, so that the entry meant for KDE is hidden whatever session the tests run
    // in.
    const DesktopNamed named("GNOME");
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    const QString apps = "/usr/share/applications/";
    const QString exec = "Exec=/usr/bin/zz-app --own\n";
    // Two of the five are shown: "zz main.desktop" and the one in the zz-kde folder. The others
    // are hidden by NoDisplay, a missing TryExec program and another desktop. The map sorts by
    // path, and a space comes before a dash, which gives the order expected below.
    const QMap<QString, QByteArray> files{
        {"/usr/bin/zz-app", "#!/bin/sh\n"},
        {apps + "zz helper.desktop", (kEntry + exec + "NoDisplay=true\n").toUtf8()},
        {apps + "zz main.desktop", (kEntry + exec).toUtf8()},
        {apps + "zz-gone.desktop", (kEntry + exec + "TryExec=/usr/bin/zz-gone\n").toUtf8()},
        {apps + "zz-kde/tool.desktop", (kEntry + "Exec=/usr/bin/zz-app --tool\n").toUtf8()},
        {apps + "zz-other.desktop", (kEntry + exec + "OnlyShowIn=KDE;\n").toUtf8()}};
    QVERIFY(TestEnv::installPackage(root, "zz-app", files));
    QString why;
    const LaunchCommand command = packageLaunchCommand("zz-app", "", &why);
    QCOMPARE(command.arguments, QStringList{"--own"});
    const QList<DesktopShortcut> shortcuts = packageShortcuts("zz-app");
    QStringList made; // each launcher's name and source
    for (const DesktopShortcut &shortcut : shortcuts)
        made << shortcut.name + " <- " + shortcut.source;
    // The launcher's name is the ID, with the folder's slash turned into a dash, while the source
    // still names the real file in the sub-folder.
    QCOMPARE(made, (QStringList{"zz main.desktop <- " + root.path(apps + "zz main.desktop"),
                                "zz-kde-tool.desktop <- " + root.path(apps + "zz-kde/tool.desktop")}));

    const QString desktop = root.path("/home/desktop");
    QVERIFY(QDir().mkpath(desktop));
    ::chmod(QFile::encodeName(desktop).constData(), 0777);
    // Runs the project's real shell script from the source tree and returns the result of that
    // run, so the scripts and the C++ side are tested against each other.
    auto script = [](const QString &name, const QStringList &args) {
        return TestEnv::run("sh", QStringList{TestEnv::sourceDir() + "/dist/" + name} + args);
    };
    for (const DesktopShortcut &shortcut : shortcuts)
        QCOMPARE(script("shortcut.sh", {"nobody", shortcut.name, shortcut.source, desktop}), 0);
    const QDir::Filters onlyFiles = QDir::Files | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(desktop).entryList(onlyFiles), (QStringList{"zz main.desktop", "zz-kde-tool.desktop"}));
    // All five IDs are listed, the hidden ones too. An entry may have become hidden after its
    // launcher was made, and the removal must still find that launcher by name.
    QCOMPARE(desktopEntryIds("zz-app"), (QStringList{"zz helper.desktop", "zz main.desktop", "zz-gone.desktop",
                                                    "zz-kde-tool.desktop", "zz-other.desktop"}));
    // Three of these IDs have no launcher on the desktop, so the script must also end with 0 when
    // there is nothing to remove.
    for (const QString &id : desktopEntryIds("zz-app"))
        QCOMPARE(script("rmshortcut.sh", {"nobody", id, desktop}), 0);
    QCOMPARE(QDir(desktop).entryList(onlyFiles), QStringList());
}

// sub/x.desktop of one package and sub-x.desktop of another are one ID:
// menus show sub-x.desktop. A launcher is replaced and removed only for
// the package that made it, whatever its entry became since (an upgrade),
// and a launcher the user made under the ID, even a byte-for-byte copy of
// an entry, never is: the shortcut scripts keep to that themselves too.
void TestLaunchCommand::shortcutsNeverTakeAnotherPackages()
{
    TestEnv::TempRoot root;
    const DesktopNamed named("GNOME");
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    const QString apps = "/usr/share/applications/";
    const QString desktop = root.path("/home/desktop");
    QVERIFY(QDir().mkpath(desktop));
    ::chmod(QFile::encodeName(desktop).constData(), 0777);
    // One path for both packages: zz/x.desktop of zz-a and zz-x.desktop of zz-b have the same ID
    // and so compete for this file.
    const QString launcher = desktop + "/zz-x.desktop";
    auto script = [](const QString &name, const QStringList &args) {
        return TestEnv::run("sh", QStringList{TestEnv::sourceDir() + "/dist/" + name} + args);
    };
    // Does what follows an install: asks which launchers the package may have on this desktop and
    // runs the script for each. A failing script adds "(failed)" to the names, so the comparison
    // by the caller fails too.
    auto made = [&](const QString &pkg) {
        QStringList names;
        for (const DesktopShortcut &shortcut : packageShortcuts(pkg, desktop)) {
            names << shortcut.name;
            if (script("shortcut.sh", {"nobody", shortcut.name, shortcut.source, desktop}) != 0)
                names << "(failed)";
        }
        return names;
    };
    // The script's result is not looked at here. The callers check the launcher itself afterwards.
    auto removed = [&](const QString &pkg) {
        const QStringList names = packageShortcutsToRemove(pkg, desktop);
        for (const QString &name : names)
            script("rmshortcut.sh", {"nobody", name, desktop});
        return names;
    };
    // A missing launcher reads as empty text, which differs from each launcher text expected
    // below.
    auto launcherText = [&] {
        QFile file(launcher);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The launcher shortcut.sh makes of `entry`: the file it was made from
    // first in its group.
    auto launcherOf = [&](const QByteArray &text, const QString &entry) {
        // The line goes in right after the first line break. For "[Desktop Entry]" that break is
        // at index 15, so the insertion is at 16, ahead of all the other keys. The path in it is
        // the full one below the temporary root.
        QByteArray launcherText = text;
        return launcherText.insert(text.indexOf('\n') + 1, "X-Zuzuzozo-Entry=" + root.path(entry).toUtf8() + '\n');
    };
    const QString fileA = apps + "zz/x.desktop";
    const QString fileB = apps + "zz-x.desktop";
    const QByteArray textA = (kEntry + "Exec=/usr/bin/zz-a\n").toUtf8();
    const QByteArray textB = (kEntry + "Exec=/usr/bin/zz-b\n").toUtf8();
    // Only zz-a is installed at first, so it holds the ID alone and gets the launcher.
    QVERIFY(TestEnv::installPackage(root, "zz-a", {{"/usr/bin/zz-a", "#!/bin/sh\n"}, {fileA, textA}}));
    QCOMPARE(made("zz-a"), QStringList{"zz-x.desktop"});
    QCOMPARE(launcherText(), launcherOf(textA, fileA));

    // zz-a's upgrade changes its entry; then zz-b's file of the ID comes
    // first: it is the one shown, zz-a's not.
    const QByteArray textA2 = (kEntry + "Exec=/usr/bin/zz-a --new\n").toUtf8();
    // Installed again with a changed entry, but no launcher is made anew. The one on the desktop
    // keeps the old text, so comparing texts could no longer tell that it is zz-a's.
    QVERIFY(TestEnv::installPackage(root, "zz-a", {{"/usr/bin/zz-a", "#!/bin/sh\n"}, {fileA, textA2}}));
    QVERIFY(TestEnv::installPackage(root, "zz-b", {{"/usr/bin/zz-b", "#!/bin/sh\n"}, {fileB, textB}}));
    QString why;
    QCOMPARE(packageLaunchCommand("zz-b", QString(), &why).program, root.path("/usr/bin/zz-b"));
    // zz-a is still installed and its entry is valid. It just is not the file that menus show for
    // the ID, and so opening it starts nothing.
    QVERIFY(!packageLaunchCommand("zz-a", QString(), &why).isValid());
    QVERIFY2(why.contains("menus show " + fileB + " of the same ID in its place"), qPrintable(why));
    // zz-b has the entry on show, but the launcher on the desktop was made from zz-a's file. zz-b
    // may neither replace nor remove it, and the text read afterwards is unchanged.
    QCOMPARE(made("zz-b"), QStringList());
    QCOMPARE(removed("zz-b"), QStringList());
    QCOMPARE(launcherText(), launcherOf(textA, fileA));
    // Asked anyway, the script does not replace it either.
    QCOMPARE(script("shortcut.sh", {"nobody", "zz-x.desktop", root.path(fileB), desktop}), 0);
    // The script ended with 0 and left the file alone: declining to replace another package's
    // launcher is not reported as an error.
    QCOMPARE(launcherText(), launcherOf(textA, fileA));

    // zz-a's removal takes its launcher; then zz-b gets one, and a new one
    // after its upgrade.
    QCOMPARE(removed("zz-a"), QStringList{"zz-x.desktop"});
    QVERIFY(!QFile::exists(launcher));
    // Completes the removal by hand. The entry and the package's file list both have to go, so
    // that nothing still names zz-a as an owner of the ID.
    QVERIFY(QFile::remove(root.path(fileA)) && QFile::remove(root.path("/var/lib/dpkg/info/zz-a.list")));
    QCOMPARE(made("zz-b"), QStringList{"zz-x.desktop"});
    QCOMPARE(launcherText(), launcherOf(textB, fileB));
    const QByteArray textB2 = (kEntry + "Exec=/usr/bin/zz-b --new\n").toUtf8();
    QVERIFY(TestEnv::installPackage(root, "zz-b", {{"/usr/bin/zz-b", "#!/bin/sh\n"}, {fileB, textB2}}));
    // Now the launcher is zz-b's own, made from the same file, so the upgrade replaces it and the
    // new text is found below.
    QCOMPARE(made("zz-b"), QStringList{"zz-x.desktop"});
    QCOMPARE(launcherText(), launcherOf(textB2, fileB));

    // The user's own launcher of the ID, a copy of the entry menus show.
    QVERIFY(QFile::remove(launcher));
    // The content is exactly that of zz-b's entry but lacks the line naming the file it was made
    // from. That line, and not the rest of the text, is what marks a launcher as made by the
    // script.
    QFile own(launcher);
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write(textB2) == textB2.size());
    // Closed before the scripts run, so that the whole text is on disk for them and for the
    // comparison.
    own.close();
    QCOMPARE(made("zz-b"), QStringList());
    QCOMPARE(removed("zz-b"), QStringList());
    // The C++ side has already offered no name. Both scripts are now called directly and must
    // leave the file alone by themselves, again ending with 0.
    QCOMPARE(script("shortcut.sh", {"nobody", "zz-x.desktop", root.path(fileB), desktop}), 0);
    QCOMPARE(script("rmshortcut.sh", {"nobody", "zz-x.desktop", desktop}), 0);
    QCOMPARE(launcherText(), textB2);
    // Nothing the scripts wrote is left beside it.
    QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"zz-x.desktop"});
}

// The user's own file of the package's ID is what menus read, so the
// launcher is made of it: it is the package's to remove while no other
// package has a file of the ID, and then nobody's.
void TestLaunchCommand::launcherOfAFileReadInThePackagesPlace()
{
    // The launcher is made from a file that no package ships, so the source named in it cannot
    // tell whose it is. Ownership has to come from which packages have a file of the ID.
    TestEnv::TempRoot root;
    const DesktopNamed named("GNOME");
    const EnvSet dataHome("XDG_DATA_HOME", "/home/zz/.local/share");
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    const QString desktop = root.path("/home/desktop");
    QVERIFY(QDir().mkpath(desktop));
    ::chmod(QFile::encodeName(desktop).constData(), 0777);
    // This lies in the applications folder of the XDG_DATA_HOME set above, which is read before
    // the system's directories, and it has the ID of the package's entry.
    const QString mine = "/home/zz/.local/share/applications/zz-app.desktop";
    QVERIFY(root.writeFile(mine, (kEntry + "Exec=/usr/bin/zz-app --mine\n").toUtf8()));
    QVERIFY(TestEnv::installPackage(root, "zz-app",
                                    {{"/usr/bin/zz-app", "#!/bin/sh\n"},
                                     {"/usr/share/applications/zz-app.desktop", (kEntry + "Exec=/usr/bin/zz-app\n").toUtf8()}}));
    const QList<DesktopShortcut> shortcuts = packageShortcuts("zz-app", desktop);
    QCOMPARE(shortcuts.size(), 1);
    // The package's own entry is also valid and would start. The source shows that the user's file
    // took its place.
    QCOMPARE(shortcuts.first().source, root.path(mine));
    QCOMPARE(TestEnv::run("sh", {TestEnv::sourceDir() + "/dist/shortcut.sh", "nobody", "zz-app.desktop",
                                 shortcuts.first().source, desktop}),
             0);
    // zz-app is the only package with a file of this ID so far, so the launcher is counted as its
    // own.
    QCOMPARE(packageShortcutsToRemove("zz-app", desktop), QStringList{"zz-app.desktop"});
    // zz/app.desktop has the ID zz-app.desktop as well. The launcher on the desktop is unchanged,
    // but two packages could now lay claim to it.
    QVERIFY(TestEnv::installPackage(root, "zz-other", {{"/usr/share/applications/zz/app.desktop", kEntry.toUtf8()}}));
    // With the owner in doubt, neither package may remove the launcher, not even zz-app, which
    // could a moment before. It stays on the desktop instead of being lost with the wrong package.
    QCOMPARE(packageShortcutsToRemove("zz-app", desktop), QStringList());
    QCOMPARE(packageShortcutsToRemove("zz-other", desktop), QStringList());
}

ZZ_TEST_GUILESS_MAIN(TestLaunchCommand)
#include "TestLaunchCommand.moc"
