#include "client/server/sysinfo.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>

#include <csignal>

// The kept values live for the whole process, so every scenario runs in a
// fresh helper process (zz_sysinfo_probe) whose PATH holds only stand-ins for
// arch, dpkg and glxinfo. Each stand-in appends a line to a counter file, so
// the tests see how often a value was computed.
class TestSysInfo : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formatSize_data();
    void formatSize();
    void formatSpeed_data();
    void formatSpeed();

    void archKeptOnceKnown();
    void archEmptyRunsAgain();
    void osVersionKeptMinorRetried();
    void tundleVersionFollowsDpkgStatus();
    void tundleNotInstalledKeptUntilChange();
    void gpuVendorWithoutGlxinfo();
    void gpuVendorEncodedOnce();
    void customInfo_data();
    void customInfo();
    void zuzuzozoVersionAskedEveryCall();
    void exitEndsGathering();
    void windowCloseStopsCommands();
    void commandsSpawnedWithoutFork();
    void outputKeptUpToBound();

private:
    QString stubDir() const { return m_root->path("/stubbin"); }
    void writeStub(const QString &name, const QByteArray &body);
    // Takes a full path, unlike writeStub, which puts the stub directory in front of a bare name.
    void writeScript(const QString &name, const QByteArray &body);
    void setOutput(const QString &name, const QByteArray &content);
    // Gives one answer per step, or an empty list when the helper is not built, fails or takes too
    // long, so that a comparison with the expected list fails.
    QStringList probe(const QStringList &steps, const QProcessEnvironment &extra = {});
    int calls(const QString &program) const;
    QStringList callLines() const;

    TestEnv::TempRoot *m_root = nullptr;
};

void TestSysInfo::init()
{
    m_root = new TestEnv::TempRoot;
    QVERIFY(m_root->isValid());
    // Both directories have to exist before the first writeStub, because QFile::open creates a
    // file but not its parent directories.
    QVERIFY(QDir().mkpath(stubDir()));
    QVERIFY(QDir().mkpath(m_root->path("/out")));
    // Each stand-in counts its run and prints out/<name>.out if present.
    const QByteArray counted =
        "echo \"$(/usr/bin/basename \"$0\") $*\" >> \"$ZZ_COUNT_FILE\"\n";
    writeStub("arch", counted + "[ -f \"$ZZ_OUT/arch.out\" ] && /bin/cat \"$ZZ_OUT/arch.out\"\nexit 0\n");
    // The arguments are padded with a blank on both sides so that -s or -l matches as a whole word
    // at any position, also first or last. With neither of them f stays unset, the -f test sees a
    // directory, and nothing is printed.
    writeStub("dpkg", counted
                          + "case \" $* \" in\n"
                            "  *\" -s \"*) f=dpkg-s.out ;;\n"
                            "  *\" -l \"*) f=dpkg-l.out ;;\n"
                            "esac\n"
                            "[ -f \"$ZZ_OUT/$f\" ] && /bin/cat \"$ZZ_OUT/$f\"\nexit 0\n");
}

void TestSysInfo::cleanup()
{
    delete m_root;
    m_root = nullptr;
}

void TestSysInfo::writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    // Closed before anyone runs it: this flushes the text, and Linux refuses to execute a file
    // that is still open for writing.
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestSysInfo::writeStub(const QString &name, const QByteArray &body)
{
    writeScript(stubDir() + "/" + name, body);
}

void TestSysInfo::setOutput(const QString &name, const QByteArray &content)
{
    QVERIFY(m_root->writeFile("/out/" + name, content));
}

QStringList TestSysInfo::probe(const QStringList &steps, const QProcessEnvironment &extra)
{
    const QString program = TestEnv::builtProgram(QStringLiteral("zz_sysinfo_probe"));
    if (program.isEmpty()) {
        qWarning("zz_sysinfo_probe not built");
        return {};
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH completely, so a real arch, dpkg or glxinfo of the machine
    // cannot be found through it.
    env.insert("PATH", stubDir());
    env.insert("ZZ_COUNT_FILE", m_root->path("/calls"));
    env.insert("ZZ_OUT", m_root->path("/out"));
    env.insert("ZZ_TEST_ROOT", m_root->root());
    // Inserted last, so that a test's own variables win over the ones set above.
    env.insert(extra);
    process.setProcessEnvironment(env);
    // The helper's warnings go to the test's error output. Standard output then carries just the
    // answers, which are matched to the steps by line number.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, steps);
    // Also false when the program could not be started. A helper still running after 30 s is
    // killed when process goes out of scope.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "probe failed" << steps;
        return {};
    }
    QStringList values;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // Line i repeats step i, then one separating character, then the answer: for the step "arch"
    // the line "arch x86_64" is cut after 4 + 1 characters and leaves "x86_64". An answer must
    // therefore fit on a single line.
    for (int i = 0; i < steps.size() && i < lines.size(); ++i)
        values << lines.at(i).mid(steps.at(i).size() + 1);
    return values;
}

QStringList TestSysInfo::callLines() const
{
    // The counter file comes into being with the first counted run, so a missing file means that
    // no command ran.
    QFile f(m_root->path("/calls"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

int TestSysInfo::calls(const QString &program) const
{
    int n = 0;
    // Compares the first word of a line, so "dpkg --admindir=... -s ..." counts for dpkg whatever
    // its arguments are. The comparison adds 0 or 1.
    for (const QString &line : callLines())
        n += line.section(' ', 0, 0) == program;
    return n;
}

void TestSysInfo::formatSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    const quint64 k = 1024;
    // The expected texts fit hundredths that are rounded up and lose their trailing zeros. One
    // byte is 0.098 hundredths of a KB and gives 0.01KB; 100 bytes are 9.77 hundredths, so 10,
    // written as 0.1KB.
    QTest::newRow("0") << quint64(0) << "0KB";
    QTest::newRow("1") << quint64(1) << "0.01KB";
    QTest::newRow("100") << quint64(100) << "0.1KB";
    QTest::newRow("500") << quint64(500) << "0.49KB";
    QTest::newRow("1024") << k << "1KB";
    QTest::newRow("1075 (hundredths below ten)") << quint64(1075) << "1.05KB";
    QTest::newRow("1536") << quint64(1536) << "1.5KB";
    QTest::newRow("1013 rest gives 99") << quint64(1024 + 1013) << "1.99KB";
    // The rest of 1023 bytes is 99.9 hundredths and rounds up to 100, which must become a whole
    // unit: 2KB, not 1.100KB. The row with 1 MB less one byte carries once more, from 1024KB to
    // 1MB.
    QTest::newRow("2047 carries") << quint64(2047) << "2KB";
    QTest::newRow("1 MB") << k * k << "1MB";
    QTest::newRow("1.5 MB") << quint64(1572864) << "1.5MB";
    QTest::newRow("1.25 MB") << k * k + 256 * k << "1.25MB";
    QTest::newRow("carry into next unit") << k * k - 1 << "1MB";
    QTest::newRow("5 GB") << 5 * k * k * k << "5GB";
    // GB is the largest unit, so the number in front of it may reach 1024 and more.
    QTest::newRow("1024 GB stays GB") << k * k * k * k << "1024GB";
}

void TestSysInfo::formatSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    // The leading :: is needed, since the test slot of the same name hides the global function
    // inside this class.
    QCOMPARE(::formatSize(bytes), text);
}

void TestSysInfo::formatSpeed_data()
{
    QTest::addColumn<quint64>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    const quint64 k = 1024;
    // Unlike sizes, speeds below 1024 are shown in plain bytes, and zero is 0B/s.
    QTest::newRow("0") << quint64(0) << "0B/s";
    QTest::newRow("512") << quint64(512) << "512B/s";
    QTest::newRow("1023") << quint64(1023) << "1023B/s";
    QTest::newRow("1024") << k << "1KB/s";
    QTest::newRow("1126") << quint64(1126) << "1KB/s";
    // Speeds have at most one decimal and go downwards: 1536 is expected as 1.4KB/s and 2047 as
    // 1.9KB/s, where formatSize gives 1.5KB and 2KB. The two functions cannot share their
    // rounding.
    QTest::newRow("1536") << quint64(1536) << "1.4KB/s";
    QTest::newRow("2047") << quint64(2047) << "1.9KB/s";
    QTest::newRow("1 MB") << k * k << "1MB/s";
    QTest::newRow("1.5 MB") << k * k + 512 * k << "1.4MB/s";
    QTest::newRow("1024 MB stays MB") << k * k * k << "1024MB/s";
}

void TestSysInfo::formatSpeed()
{
    QFETCH(quint64, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(::formatSpeed(bytesPerSecond), text);
}

void TestSysInfo::archKeptOnceKnown()
{
    setOutput("arch.out", "x86_64\n");
    // Three reads in one process and a single run: the first answer is kept, without the newline
    // that arch printed.
    QCOMPARE(probe({"arch", "arch", "arch"}), QStringList({"x86_64", "x86_64", "x86_64"}));
    QCOMPARE(calls("arch"), 1);
}

void TestSysInfo::archEmptyRunsAgain()
{
    // Prints nothing the first time, a value afterwards.
    writeScript(m_root->path("/fill.sh"), "echo '  aarch64  ' > \"$ZZ_OUT/arch.out\"\n");
    // The first two reads each run arch and get nothing, and an empty answer is not kept. The
    // third read, after the script, runs it again and keeps the trimmed "aarch64" for the fourth,
    // which makes three runs in all.
    QCOMPARE(probe({"arch", "arch", "exec:" + m_root->path("/fill.sh"), "arch", "arch"}),
             QStringList({"", "", "0", "aarch64", "aarch64"}));
    QCOMPARE(calls("arch"), 3);
}

void TestSysInfo::osVersionKeptMinorRetried()
{
    // VERSION_ID stands before VERSION, so a search for a mere prefix would find 20.1 instead of
    // 20. MINOR_VERSION is left out at first.
    QVERIFY(m_root->writeFile("/etc/os-release",
                              "NAME=\"Some OS\"\nVERSION_ID=\"20.1\"\nVERSION=\"20\"\n"));
    writeScript(m_root->path("/change.sh"),
                "printf 'VERSION=\"21\"\\nMINOR_VERSION=\"1003\"\\n' > \"$ZZ_TEST_ROOT/etc/os-release\"\n");
    // After the change os still says 20 because it was already known, while minor was empty before
    // and is read again, now giving 1003.
    QCOMPARE(probe({"os", "minor", "exec:" + m_root->path("/change.sh"), "os", "minor"}),
             QStringList({"20", "", "0", "20", "1003"}));
}

void TestSysInfo::tundleVersionFollowsDpkgStatus()
{
    // Config-Version must not be taken for the Version field, and the epoch "1:" belongs to the
    // answer.
    setOutput("dpkg-s.out", "Package: pelorandtundle\n"
                            "Status: install ok installed\n"
                            "Priority: optional\n"
                            "Version: 1:2.3-1\n"
                            "Config-Version: 0.9\n");
    // Another install: new package data and a different status file time.
    writeScript(m_root->path("/install.sh"),
                "printf 'Package: pelorandtundle\\nStatus: install ok installed\\nVersion: 2.4-1\\n'"
                " > \"$ZZ_OUT/dpkg-s.out\"\n"
                "/usr/bin/touch -d @1000000000 \"$ZZ_TEST_ROOT/var/lib/dpkg/status\"\n");
    // The first two reads share one dpkg run. The script sets another time on the status file, so
    // the third read runs dpkg again and the fourth uses that answer: two runs for four reads.
    QCOMPARE(probe({"tundle", "tundle", "exec:" + m_root->path("/install.sh"), "tundle", "tundle"}),
             QStringList({"1:2.3-1", "1:2.3-1", "0", "2.4-1", "2.4-1"}));
    QCOMPARE(calls("dpkg"), 2);
    // dpkg reads the database whose status file is watched.
    const QString expectedArg = "--admindir=" + m_root->path("/var/lib/dpkg");
    QVERIFY2(callLines().first().contains(expectedArg), qPrintable(callLines().first()));
}

void TestSysInfo::tundleNotInstalledKeptUntilChange()
{
    // A removed package whose configuration files remain still has a Version line. The Status line
    // decides, so the answer is empty.
    setOutput("dpkg-s.out", "Package: pelorandtundle\n"
                            "Status: deinstall ok config-files\n"
                            "Version: 1.0\n");
    QCOMPARE(probe({"tundle", "tundle"}), QStringList({"", ""}));
    // Unlike with arch, an empty answer is kept here too. It stays valid as long as the status
    // file does not change.
    QCOMPARE(calls("dpkg"), 1);
}

void TestSysInfo::gpuVendorWithoutGlxinfo()
{
    // glxinfo appears only after the first read: it is never asked.
    writeScript(m_root->path("/addglx.sh"),
                "printf '#!/bin/sh\\necho glxinfo >> \"$ZZ_COUNT_FILE\"\\necho \"OpenGL vendor string: Late\"\\n'"
                " > \"$ZZ_TEST_ROOT/stubbin/glxinfo\"\n"
                "/bin/chmod +x \"$ZZ_TEST_ROOT/stubbin/glxinfo\"\n");
    // %3A is the percent-encoded colon, so without a vendor the label alone remains. The second
    // read gives the same although glxinfo can be found by then.
    QCOMPARE(probe({"gpu", "exec:" + m_root->path("/addglx.sh"), "gpu"}),
             QStringList({"gpu-vendor%3A", "0", "gpu-vendor%3A"}));
    QCOMPARE(calls("glxinfo"), 0);
}

void TestSysInfo::gpuVendorEncodedOnce()
{
    // The vendor line sits between others, so it has to be picked by its label and not by its
    // position.
    writeStub("glxinfo", "echo \"$(/usr/bin/basename \"$0\") $*\" >> \"$ZZ_COUNT_FILE\"\n"
                         "echo 'name of display: :0'\n"
                         "echo 'direct rendering: Yes'\n"
                         "echo 'OpenGL vendor string: X Corp'\n"
                         "echo 'OpenGL renderer string: llvmpipe'\n");
    // A text encoded a second time would show %253A and %2520 here, since the percent sign itself
    // gets encoded.
    QCOMPARE(probe({"gpu", "gpu"}), QStringList({"gpu-vendor%3AX%20Corp", "gpu-vendor%3AX%20Corp"}));
    // Compares the complete list, which checks the argument -B and the single run together.
    QCOMPARE(callLines(), QStringList({"glxinfo -B"}));
}

void TestSysInfo::customInfo_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // A null QByteArray stands for no file at all; customInfo writes one for any other content.
    QTest::newRow("missing file") << QByteArray() << "";
    QTest::newRow("comment, lower-case key, quotes, blanks")
        << QByteArray("# CUSTOM_INFO=commented\n\n  custom_info = \"site-a\"  \n") << "site-a";
    // The value is the text between the first and the second equals sign, so "a=b" gives "a".
    QTest::newRow("second equals sign cuts") << QByteArray("CUSTOM_INFO=a=b\n") << "a";
    QTest::newRow("other keys first") << QByteArray("FOO=1\nBAR\nCUSTOM_INFO=x y\n") << "x y";
    QTest::newRow("first match wins") << QByteArray("CUSTOM_INFO=one\nCUSTOM_INFO=two\n") << "one";
    // A matching key ends the search even when its value is empty; the later line is not
    // considered.
    QTest::newRow("key without value") << QByteArray("CUSTOM_INFO=\nCUSTOM_INFO=later\n") << "";
    QTest::newRow("no such key") << QByteArray("OTHER=1\n") << "";
    QTest::newRow("utf-8 value") << QByteArray("CUSTOM_INFO=站点\n") << QString::fromUtf8("站点");
}

void TestSysInfo::customInfo()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (!content.isNull())
        QVERIFY(m_root->writeFile("/etc/zeb/info", content));
    // The file is read once per process, also when it held nothing.
    writeScript(m_root->path("/change.sh"),
                "/bin/mkdir -p \"$ZZ_TEST_ROOT/etc/zeb\"\n"
                "echo CUSTOM_INFO=changed > \"$ZZ_TEST_ROOT/etc/zeb/info\"\n");
    // The script leaves a file with another value, yet the second read must repeat the first. In
    // the rows that expect an empty text this shows that "nothing found" is remembered too.
    QCOMPARE(probe({"custom", "exec:" + m_root->path("/change.sh"), "custom"}),
             QStringList({expected, "0", expected}));
}

void TestSysInfo::zuzuzozoVersionAskedEveryCall()
{
    // The header lines have to be passed over. The answer is the version column of the line for
    // zeb-zuzuzozo.
    setOutput("dpkg-l.out",
              "Desired=Unknown/Install/Remove/Purge/Hold\n"
              "||/ Name           Version      Architecture Description\n"
              "+++-==============-============-============-=================\n"
              "ii  zeb-zuzuzozo   2.0.1-3      amd64        software store\n");
    writeScript(m_root->path("/remove.sh"), "/bin/rm \"$ZZ_OUT/dpkg-l.out\"\n");
    // Nothing is kept for this fact: each of the three reads runs dpkg, and the last one is empty
    // because its output file has been removed.
    QCOMPARE(probe({"version", "version", "exec:" + m_root->path("/remove.sh"), "version"}),
             QStringList({"2.0.1-3", "2.0.1-3", "0", ""}));
    QCOMPARE(calls("dpkg"), 3);
}

// The application's end does not leave a gathering running beneath Qt's
// teardown: the command it waits for is ended and the process exits cleanly.
void TestSysInfo::exitEndsGathering()
{
    // The exec makes sleep take over the shell's process, so the number written to arch.pid is
    // that of the command itself and not of a parent that could end before it.
    writeStub("arch", "echo $$ > \"$ZZ_OUT/arch.pid\"\nexec /bin/sleep 60\n");
    const QString waitForArch = m_root->path("/waitarch.sh");
    // Waits until the number has been written, at most 1200 times 0.05 s. Without this step the
    // helper could end before arch had started, and the test would prove nothing.
    writeScript(waitForArch, "i=0\nwhile [ ! -s \"$ZZ_OUT/arch.pid\" ] && [ $i -lt 1200 ]; do\n"
                             "  /bin/sleep 0.05; i=$((i + 1))\ndone\n");
    // "gather" answers while the command still runs. After the last step the helper exits by
    // itself, and probe returns an empty list if that takes over 30 s or the exit code is not 0.
    QCOMPARE(probe({"gather", "exec:" + waitForArch}), QStringList({"started", "0"}));
    QFile pidFile(m_root->path("/out/arch.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t arch = pid_t(pidFile.readAll().trimmed().toInt());
    // Must come before kill: toInt gives 0 for unreadable text, and process number 0 would address
    // the test's own process group.
    QVERIFY(arch > 0);
    // Signal 0 delivers nothing and merely tells whether the process exists.
    const bool stillRuns = ::kill(arch, 0) == 0;
    // Ended before the check below, because a failing QVERIFY leaves the function and the sleep
    // would stay behind for up to a minute.
    if (stillRuns)
        ::kill(arch, SIGKILL);
    QVERIFY(!stillRuns);
}

// From the window's close on, while the application still runs, a command
// of the gathering is ended and no other one starts: the facts go to no
// request any more, and nothing keeps the end waiting.
void TestSysInfo::windowCloseStopsCommands()
{
    writeStub("arch", "echo \"$(/usr/bin/basename \"$0\") $*\" >> \"$ZZ_COUNT_FILE\"\n"
                      "echo $$ > \"$ZZ_OUT/arch.pid\"\nexec /bin/sleep 60\n");
    const QString waitForArch = m_root->path("/waitarch.sh");
    writeScript(waitForArch, "i=0\nwhile [ ! -s \"$ZZ_OUT/arch.pid\" ] && [ $i -lt 1200 ]; do\n"
                             "  /bin/sleep 0.05; i=$((i + 1))\ndone\n");
    // Exits 0 once the command is gone, 1 when it still runs after 20 s.
    const QString archGone = m_root->path("/archgone.sh");
    writeScript(archGone, "pid=$(/bin/cat \"$ZZ_OUT/arch.pid\")\ni=0\n"
                          "while /bin/kill -0 \"$pid\" 2>/dev/null; do\n"
                          "  [ $i -ge 400 ] && exit 1\n  /bin/sleep 0.05; i=$((i + 1))\ndone\n");
    // "end" comes once arch is known to run. The script then sees it disappear, and a further
    // "arch" step gets an empty answer without starting anything, so the count stays at 1.
    QCOMPARE(probe({"gather", "exec:" + waitForArch, "end", "exec:" + archGone, "arch"}),
             QStringList({"started", "0", "begun", "0", ""}));
    QCOMPARE(calls("arch"), 1);
}

// The commands start without fork(): its page-table copy holds the memory-map
// lock that the window's thread needs for each page fault and thread start.
void TestSysInfo::commandsSpawnedWithoutFork()
{
    const QString log = m_root->path("/children");
    QProcessEnvironment watch;
    // Set for the helper alone through probe's extra variables, so the library is not loaded into
    // this test process.
    watch.insert("LD_PRELOAD", QStringLiteral(ZZ_CHILDWATCH));
    watch.insert("ZZ_CHILDWATCH_LOG", log);
    watch.insert("ZZ_CHILDWATCH_PROGRAM", "zz_sysinfo_probe");
    setOutput("arch.out", "x86_64\n");
    // dpkg has no output file here, so both of its answers are empty, but it is started for each
    // of them all the same.
    QCOMPARE(probe({"arch", "tundle", "version"}, watch), QStringList({"x86_64", "", ""}));
    QCOMPARE(calls("arch"), 1);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList children;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        children << line.section(QLatin1Char(' '), 1); // how and what, without the map's state
    // The whole list is compared, in starting order: one spawn for arch, one dpkg for "tundle" and
    // one for "version".
    QCOMPARE(children, QStringList({"spawn arch", "spawn dpkg", "spawn dpkg"}));
}

// A command that prints without end neither fills the memory nor hangs on a
// full pipe: its output is kept up to 1 MiB, the rest read and dropped.
void TestSysInfo::outputKeptUpToBound()
{
    // Three million letters are nearly three times the bound. They hold no newline, so the answer
    // remains one line for probe to cut.
    writeStub("arch", "/usr/bin/head -c 3000000 /dev/zero | /usr/bin/tr '\\0' a\n");
    const QStringList values = probe({"arch"});
    // Checked first because probe returns an empty list on failure, and first() needs an element.
    QCOMPARE(values.size(), 1);
    // 1 << 20 is 1048576: the kept part ends exactly at the bound, not at the end of some larger
    // read.
    QCOMPARE(values.first().size(), 1 << 20);
    QVERIFY(values.first().count(QLatin1Char('a')) == values.first().size());
}

ZZ_TEST_GUILESS_MAIN(TestSysInfo)
#include "TestSysInfo.moc"
