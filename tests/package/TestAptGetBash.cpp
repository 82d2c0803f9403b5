// The root package script on its own: line commands in, UDP replies out,
// apt-get and dpkg working on a temporary root.
#include "tests/package/storeaptroot.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Runs the script from the source tree, so no installed copy is needed.
QString scriptPath(const QString &name)
{
    return TestEnv::sourceDir() + QStringLiteral("/dist/") + name;
}

QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// One run of apt-get-bash.py with a reply socket of its own; its first line
// of input is `firstLine`, by default the key line of a fresh key.
class ScriptRun
{
public:
    // The key is 64 random bits as 16 hex digits, padded with zeros and repeated four times, which
    // gives the 64 digits a key line needs: 0xabc becomes "0000000000000abc" four times over.
    explicit ScriptRun(const QByteArray &firstLine = QByteArray())
        : key(QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0')
                  .repeated(4))
    {
        // Bound before the script starts, because the port picked by the system is the script's
        // argument and replies must find an open socket.
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        // The script's error output shows up in the test log instead of filling an unread pipe.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(scriptPath(QStringLiteral("apt-get-bash.py")),
                      {QString::number(socket.localPort())});
        process.waitForStarted();
        // isNull() separates "no argument" from a line chosen by the test. The key line has to be
        // written before any command.
        send(firstLine.isNull() ? "key " + key + '\n' : firstLine);
    }
    ~ScriptRun()
    {
        // End of input asks the script to leave by itself; it is killed only if it is still there
        // after five seconds.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    void send(const QByteArray &line)
    {
        // Sent exactly as given. Callers supply the line end, since some tests depend on "\r\n" or
        // on having none.
        process.write(line);
        process.waitForBytesWritten(5000);
    }

    // Datagrams until one for `word`/`pkg` carries a status other than
    // "inprogress" (that one is last), or the time is up.
    QList<QStringList> repliesUntilFinal(const QString &word, const QString &pkg,
                                         int timeoutMs = 60000)
    {
        QList<QStringList> replies;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // Datagrams left over from an earlier call are taken before waiting for new ones.
            // Waiting in 200 ms slices lets the loop notice when the total time is up.
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(200))
                continue;
            while (socket.hasPendingDatagrams()) {
                // The buffer is sized per datagram, because reading into a smaller one would
                // discard the rest of the reply.
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                // Fields used here are 0 command, 1 package, 2 status, 3 stage, 5 key and, in
                // progress reports, 6 percentage.
                const QStringList fields = QString::fromUtf8(d).split(QLatin1Char(';'));
                replies << fields;
                // Stays false once a reply lacked the key. value() yields an empty string for a
                // short reply, so that counts as unkeyed too.
                keyed = keyed && fields.value(5) == QLatin1String(key);
                // Replies about other packages are collected but don't end the wait. Datagrams
                // behind the matching one stay in the socket for the next call.
                if (fields.value(0) == word && fields.value(1) == pkg
                    && fields.value(2) != QLatin1String("inprogress"))
                    return replies;
            }
        }
        // Time is up: the last entry may be a progress report, so callers have to compare its
        // status, not just its presence.
        return replies;
    }

    QString finalStatus(const QString &word, const QString &pkg)
    {
        // Without any reply the result is empty, and after a timeout it may be "inprogress";
        // neither equals a status the tests expect.
        const QList<QStringList> replies = repliesUntilFinal(word, pkg);
        return replies.isEmpty() ? QString() : replies.last().value(2);
    }

    const QByteArray key;
    // Whether every reply so far carried the key.
    bool keyed = true;
    QUdpSocket socket;
    QProcess process;
};

} // namespace

class TestAptGetBash : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void installChecksPlacedArchives_data();
    void installChecksPlacedArchives();
    void upgradeAndRemove();
    void archivesSwappedDuringInstallAreNotUsed();
    void refusedLines_data();
    void refusedLines();
    void namesAptWouldReadOtherwise_data();
    void namesAptWouldReadOtherwise();
    void exitWithoutLineEnd();
    void nothingRunsWithoutTheKey_data();
    void nothingRunsWithoutTheKey();
    void placedArchiveOfAnEpochVersionIsUsed();
    void failures_data();
    void failures();
    void brokenCacheIsReportedAndRepaired();
    void removalTakesOnlyWhatWasConfirmed_data();
    void removalTakesOnlyWhatWasConfirmed();
    void removalWithoutAStatusIsRefused();

private:
    // One root for all tests, so packages installed by one are still there in the next. Tests that
    // need a certain state bring it about first.
    StoreAptRoot *apt = nullptr;
};

void TestAptGetBash::initTestCase()
{
    apt = new StoreAptRoot;
    // A failure here makes Qt Test skip every test function, so the others can use `apt`
    // unchecked.
    QVERIFY(apt->setUp());
}

void TestAptGetBash::cleanupTestCase()
{
    delete apt;
}

namespace {

// Stores the package lists of the root gzip-compressed, as apt may keep
// them, or back as they were fetched.
bool compressLists(const QString &lists, bool compress)
{
    // Picks the files still in the other form. If none is left the loop does nothing and returns
    // true, so asking twice for the same state is harmless.
    const QString suffix = compress ? QStringLiteral("_Packages") : QStringLiteral("_Packages.gz");
    for (const QString &name : QDir(lists).entryList({QLatin1Char('*') + suffix}, QDir::Files)) {
        // gzip replaces each file, so a list exists in one form at a time; -n keeps name and time
        // out of the compressed file.
        const QStringList args = {compress ? QStringLiteral("-n") : QStringLiteral("-d"), lists + '/' + name};
        if (TestEnv::run(QStringLiteral("gzip"), args) != 0)
            return false;
    }
    return true;
}

} // namespace

void TestAptGetBash::installChecksPlacedArchives_data()
{
    QTest::addColumn<bool>("compressedLists");
    QTest::newRow("lists as fetched") << false;
    QTest::newRow("lists stored compressed") << true;
}

void TestAptGetBash::installChecksPlacedArchives()
{
    QFETCH(bool, compressedLists);
    // Both rows install the same three packages, so they are purged first. dpkg merely warns about
    // those not installed and still returns 0.
    const QStringList packages = {"zz-audiomix", "zz-libmedia", "zz-libcommon"};
    // dpkg logs to the machine's log unless told otherwise, even with --root.
    QCOMPARE(apt->runTool(QStringLiteral("dpkg"),
                          QStringList{"--root=" + apt->rootDir(), "--force-script-chrootless",
                                      "--log=" + apt->path(QStringLiteral("/var/log/dpkg.log")),
                                      "--purge"}
                              + packages),
             0);
    const QString lists = apt->path(QStringLiteral("/var/lib/apt/lists"));
    QVERIFY(compressLists(lists, compressedLists));
    // QVERIFY and QCOMPARE return from the function when they fail; the guard still unpacks the
    // lists, which later tests share.
    auto restore = qScopeGuard([&] { compressLists(lists, false); });
    // Shows that apt itself can read the lists in this form before the script is judged on them.
    QCOMPARE(apt->runTool(QStringLiteral("apt-cache"), {QStringLiteral("show"), packages.first()}), 0);

    // The client placed all three files; one of them was swapped for garbage
    // of the same size, which apt would take by its size alone.
    const QString archives = apt->path(QStringLiteral("/var/cache/apt/archives"));
    // Genuine copies are kept outside apt's directory, so they can be placed and measured.
    QTemporaryDir good;
    const QString common = apt->download(QStringLiteral("zz-libcommon"), QStringLiteral("1.4-1"), good.path());
    const QString media = apt->download(QStringLiteral("zz-libmedia"), QStringLiteral("2.0-3"), good.path());
    const QString app = apt->download(QStringLiteral("zz-audiomix"), QStringLiteral("4.3-1"), good.path());
    QVERIFY(!common.isEmpty() && !media.isEmpty() && !app.isEmpty());
    for (const QString &f : {media, app}) {
        // QFile::copy() doesn't overwrite, so a file left from the previous row has to go first.
        QFile::remove(archives + QLatin1Char('/') + QFileInfo(f).fileName());
        QVERIFY(QFile::copy(f, archives + QLatin1Char('/') + QFileInfo(f).fileName()));
    }
    const QString placedCommon = archives + QLatin1Char('/') + QFileInfo(common).fileName();
    {
        // The inner block closes the file, so its full size is on disk before the script looks at
        // it.
        QFile forged(placedCommon);
        QVERIFY(forged.open(QIODevice::WriteOnly));
        // As long as the genuine archive, so only a check of the content can tell them apart.
        forged.write(QByteArray(int(QFileInfo(common).size()), 'x'));
    }
    // The downloads above also asked the server for .deb files and must not count below.
    apt->server.clearLog();

    ScriptRun run;
    run.send("install zz-audiomix\r\n");
    const QList<QStringList> replies =
        run.repliesUntilFinal(QStringLiteral("install"), QStringLiteral("zz-audiomix"));
    QVERIFY(!replies.isEmpty());
    QCOMPARE(replies.last().value(2), QStringLiteral("success"));
    int progress = 0;
    for (const QStringList &r : replies) {
        // Only progress reports carry a percentage; the final one ends the list.
        if (r.value(2) != QLatin1String("inprogress"))
            continue;
        ++progress;
        // Seven fields put the percentage at index 6; toInt() also rejects an empty or non-numeric
        // one.
        QCOMPARE(r.size(), 7);
        bool ok = false;
        const int percent = r.value(6).toInt(&ok);
        QVERIFY2(ok && percent >= 0 && percent <= 100, qPrintable(r.join(';')));
    }
    QVERIFY(progress >= 2);
    QVERIFY(run.keyed);

    for (const char *pkg : {"zz-audiomix", "zz-libmedia", "zz-libcommon"})
        QCOMPARE(apt->dpkgStatus(QLatin1String(pkg)), QStringLiteral("install ok installed"));
    // The forged file was dropped and fetched again; the good ones were used as placed.
    QVERIFY(!QFileInfo::exists(placedCommon));
    QStringList fetched;
    // Requests for package lists are ignored; only fetched archives matter.
    for (const QJsonValue &v : apt->server.requestLog()) {
        const QString path = v.toObject().value(QStringLiteral("path")).toString();
        if (path.endsWith(QLatin1String(".deb")))
            fetched << QFileInfo(path).fileName();
    }
    // Exactly one fetch: a second entry would mean a good placed file was not used, an empty list
    // that the forged one was not replaced.
    QCOMPARE(fetched, QStringList{QFileInfo(common).fileName()});
}

void TestAptGetBash::upgradeAndRemove()
{
    QTemporaryDir dir;
    const QString old = apt->download(QStringLiteral("zz-codewright"), QStringLiteral("1.87.2-1"), dir.path());
    // Installed directly with dpkg, so the newer 1.88.0-1 of the repository is there to upgrade
    // to.
    QVERIFY(apt->dpkgInstall({old}));
    QCOMPARE(apt->dpkgVersion(QStringLiteral("zz-codewright")), QStringLiteral("1.87.2-1"));

    ScriptRun run;
    // The space before the line end belongs to the test: the script has to ignore it.
    run.send("upgrade zz-codewright \r\n");
    QCOMPARE(run.finalStatus(QStringLiteral("upgrade"), QStringLiteral("zz-codewright")),
             QStringLiteral("success"));
    QCOMPARE(apt->dpkgVersion(QStringLiteral("zz-codewright")), QStringLiteral("1.88.0-1"));

    run.send("remove zz-codewright\n");
    QCOMPARE(run.finalStatus(QStringLiteral("remove"), QStringLiteral("zz-codewright")),
             QStringLiteral("success"));
    // Either outcome of a removal passes, leftover configuration files or no record at all; only
    // the " installed" ending fails.
    QVERIFY(!apt->dpkgStatus(QStringLiteral("zz-codewright")).endsWith(QLatin1String(" installed")));

    // apt-get skips an upgrade of a package that is not installed and still
    // succeeds; the script must not report that as done.
    run.send("upgrade zz-codewright\r\n");
    QCOMPARE(run.finalStatus(QStringLiteral("upgrade"), QStringLiteral("zz-codewright")),
             QStringLiteral("manager failed"));
    QVERIFY(!apt->dpkgStatus(QStringLiteral("zz-codewright")).endsWith(QLatin1String(" installed")));
}

namespace {

// A package archive named and sized like `genuine` whose maintainer script
// leaves "hostile-script-ran" in the root: what a caller could drop into
// apt's archive directory while an install runs.
bool writeHostileDeb(const QString &genuine, const QString &out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            {TestEnv::sourceDir() + QStringLiteral("/tests/package/make_hostile_deb.py"), genuine, out});
    // Equal size is part of the contract. With another size the swapped file could be turned down
    // for its length, and the test would say nothing about the content check.
    return p.waitForFinished(60000) && p.exitCode() == 0
           && QFileInfo(out).size() == QFileInfo(genuine).size();
}

} // namespace

void TestAptGetBash::archivesSwappedDuringInstallAreNotUsed()
{
    // While the script installs, another program keeps renaming a hostile
    // archive of the same name and size into apt's archive directory, as
    // the service's copy form lets any caller do at any moment.
    const QString archives = apt->path(QStringLiteral("/var/cache/apt/archives"));
    QByteArray record;
    QCOMPARE(apt->runTool(QStringLiteral("apt-cache"), {QStringLiteral("show"), QStringLiteral("zz-sudoku")},
                          &record),
             0);
    // Takes the text between the first "\nVersion: " and the next line end, so "Package:
    // x\nVersion: 1.0-1\n..." gives "1.0-1". The test then follows whatever version the repository
    // offers.
    const QString version =
        QString::fromUtf8(record).section(QStringLiteral("\nVersion: "), 1).section(QLatin1Char('\n'), 0, 0);
    QTemporaryDir dir;
    const QString genuine = apt->download(QStringLiteral("zz-sudoku"), version, dir.path());
    QVERIFY(!genuine.isEmpty());
    // The trace of the hostile maintainer script; its absence after each round is the actual
    // proof.
    const QString marker = apt->path(QStringLiteral("/hostile-script-ran"));
    const QString hostile = dir.path() + QStringLiteral("/hostile.deb");
    QVERIFY(writeHostileDeb(genuine, hostile));

    QProcess racer;
    // Each copy is written beside its target and then renamed over it, so the script meets a
    // complete hostile archive, not a half-written one that would be rejected as damaged.
    racer.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import os, shutil, sys\nsrc, dst = sys.argv[1:3]\n"
                                "while True:\n    shutil.copyfile(src, dst + '.part')\n"
                                "    os.rename(dst + '.part', dst)\n"),
                 hostile, archives + QLatin1Char('/') + QFileInfo(genuine).fileName()});
    QVERIFY(racer.waitForStarted());
    ScriptRun run;
    // One round may miss the moment between check and use, so there are ten. Each ends with a
    // removal, so the next install has to unpack again.
    for (int round = 0; round < 10; ++round) {
        run.send("install zz-sudoku\n");
        QCOMPARE(run.finalStatus(QStringLiteral("install"), QStringLiteral("zz-sudoku")),
                 QStringLiteral("success"));
        QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-sudoku")), QStringLiteral("install ok installed"));
        // This file shows that the genuine content arrived, not merely that dpkg recorded the
        // package.
        QVERIFY(QFileInfo::exists(apt->path(QStringLiteral("/usr/share/zz-sudoku/README"))));
        QVERIFY2(!QFileInfo::exists(marker), "a hostile maintainer script ran");
        run.send("remove zz-sudoku\n");
        QCOMPARE(run.finalStatus(QStringLiteral("remove"), QStringLiteral("zz-sudoku")),
                 QStringLiteral("success"));
    }
    // The loop in the other program never ends by itself. Stopping it here also ends its writes to
    // the archive directory before the next test.
    racer.kill();
    racer.waitForFinished();
}

void TestAptGetBash::refusedLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // `word` and `pkg` are what the reply must echo; repliesUntilFinal matches on them.
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("status");
    QTest::newRow("upper case") << QByteArray("install Zz-App\r\n") << "install" << "Zz-App"
                                << "bad package name";
    // Names are refused for their form alone: path parts, a leading dash and a single letter never
    // reach apt-get.
    QTest::newRow("path") << QByteArray("remove ../etc\n") << "remove" << "../etc"
                          << "bad package name";
    QTest::newRow("option") << QByteArray("install -oAPT::x=1\n") << "install" << "-oAPT::x=1"
                            << "bad package name";
    QTest::newRow("one letter") << QByteArray("remove a\n") << "remove" << "a" << "bad package name";
    QTest::newRow("unknown word") << QByteArray("purge zz-archiver\n") << "purge" << "zz-archiver"
                                  << "bad command";
    // Install takes one package. The reply names the first word after the command, whereas remove
    // accepts a list, as the removal tests show.
    QTest::newRow("extra word") << QByteArray("install zz-archiver zz-backup\n") << "install"
                                << "zz-archiver" << "bad command";
}

void TestAptGetBash::refusedLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, word);
    QFETCH(QString, pkg);
    QFETCH(QString, status);
    ScriptRun run;
    run.send(line);
    const QList<QStringList> replies = run.repliesUntilFinal(word, pkg, 10000);
    // A refusal is the only reply: no progress report may come before it, since nothing was
    // started.
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.last().value(2), status);
    QVERIFY(run.keyed);
    // Still reading commands afterwards.
    run.send("remove zz-notthere\n");
    // "manager failed" instead of a refusal shows that this line passed the checks and reached the
    // package tools.
    QCOMPARE(run.finalStatus(QStringLiteral("remove"), QStringLiteral("zz-notthere")),
             QStringLiteral("manager failed"));
}

void TestAptGetBash::namesAptWouldReadOtherwise_data()
{
    // Well-formed names that are no package: apt-get would read a trailing
    // "-" or "+" as "remove" or "install" and a "." as a regular expression.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("status");
    // Read apt's way, this line would remove zz-gomoku, which the test installs beforehand.
    QTest::newRow("install with a trailing -")
        << QByteArray("install zz-gomoku-\n") << "install" << "zz-gomoku-" << "manager failed";
    QTest::newRow("remove with a trailing +")
        << QByteArray("remove zz-hexedit+\n") << "remove" << "zz-hexedit+" << "manager failed";
    // As an expression, "zz-lib." matches the start of zz-libcommon, zz-libgame and zz-libmedia,
    // the three libraries watched below.
    QTest::newRow("a dot matching other names")
        << QByteArray("install zz-lib.\n") << "install" << "zz-lib." << "manager failed";
    QTest::newRow("a dot, qualified")
        << QByteArray("install zz-lib.:amd64\n") << "install" << "zz-lib.:amd64" << "manager failed";
    // Unlike the rows above, this one fails the form check, because the dash follows the
    // architecture and not the name.
    QTest::newRow("architecture with a trailing -")
        << QByteArray("install zz-gomoku:amd64-\n") << "install" << "zz-gomoku:amd64-"
        << "bad package name";
}

void TestAptGetBash::namesAptWouldReadOtherwise()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, word);
    QFETCH(QString, pkg);
    QFETCH(QString, status);
    QTemporaryDir dir;
    // The package has to be installed, or a wrong removal through "zz-gomoku-" would leave no
    // trace.
    if (apt->dpkgStatus(QStringLiteral("zz-gomoku")) != QLatin1String("install ok installed")) {
        const QString deb = apt->download(QStringLiteral("zz-gomoku"), QStringLiteral("4.5-1"), dir.path());
        QVERIFY(apt->dpkgInstall({deb}));
    }
    // The packages a misread name would touch: one removed, one installed, three matched by the
    // dot.
    const QStringList watched = {"zz-gomoku", "zz-hexedit", "zz-libcommon", "zz-libgame", "zz-libmedia"};
    QStringList before;
    for (const QString &p : watched)
        before << apt->dpkgStatus(p);

    ScriptRun run;
    run.send(line);
    const QList<QStringList> replies = run.repliesUntilFinal(word, pkg);
    QVERIFY(!replies.isEmpty());
    QCOMPARE(replies.last().value(2), status);
    QStringList after;
    for (const QString &p : watched)
        after << apt->dpkgStatus(p);
    // Compares with the state found at the start, because earlier tests in the shared root decide
    // which of these are installed.
    QCOMPARE(after, before);
}

void TestAptGetBash::exitWithoutLineEnd()
{
    ScriptRun run;
    // No line end follows and the input stays open, so the script has to act on the bare word and
    // not on end of input.
    run.send("exit");
    QVERIFY(run.process.waitForFinished(60000));
    QCOMPARE(run.process.exitCode(), 0);

    // With only the key line read, closing the input must be enough to end the script.
    ScriptRun endOfInput;
    endOfInput.process.closeWriteChannel();
    QVERIFY(endOfInput.process.waitForFinished(60000));
}

void TestAptGetBash::nothingRunsWithoutTheKey_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("a command first") << QByteArray("remove zz-gomoku\n");
    QTest::newRow("short key") << QByteArray("key 0123abcd\n");
    // Starts with a well-formed key of 64 digits; the word behind it spoils the line.
    QTest::newRow("key and more") << "key " + QByteArray(64, 'a') + " remove\n";
    // Right length but wrong digits, so a check of the length alone would let it through.
    QTest::newRow("not hex") << "key " + QByteArray(64, 'g') + '\n';
    // Has no line end of its own, so the commands sent next continue this same line.
    QTest::newRow("endless line") << QByteArray(5000, 'k');
}

// A first line that is no key ends the daemon before any command is run or
// any report is sent (it has no key to sign one with).
void TestAptGetBash::nothingRunsWithoutTheKey()
{
    QFETCH(QByteArray, firstLine);
    QTemporaryDir dir;
    // The package must be present so that a "remove" carried out despite the missing key would
    // show in the final status.
    if (apt->dpkgStatus(QStringLiteral("zz-gomoku")) != QLatin1String("install ok installed")) {
        const QString deb = apt->download(QStringLiteral("zz-gomoku"), QStringLiteral("4.5-1"), dir.path());
        QVERIFY(apt->dpkgInstall({deb}));
    }
    ScriptRun run(firstLine);
    // The script may already have ended; a failed write is ignored, as only its exit and its
    // silence count.
    run.send("remove zz-gomoku\ninstall zz-archiver\n");
    QVERIFY(run.process.waitForFinished(60000));
    QCOMPARE(run.process.exitCode(), 2);
    // Checked after the process has ended. The 200 ms cover a datagram sent just before that.
    QVERIFY(!run.socket.hasPendingDatagrams() && !run.socket.waitForReadyRead(200));
    QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-gomoku")), QStringLiteral("install ok installed"));
}

// apt names the archive of version 1:1.2-1 "..._1%3a1.2-1_...": the copy
// the client placed under that name is checked against the index and used.
void TestAptGetBash::placedArchiveOfAnEpochVersionIsUsed()
{
    // Purged first, so the install below really has to use an archive even if the package was
    // there before.
    QCOMPARE(apt->runTool(QStringLiteral("dpkg"),
                          QStringList{"--root=" + apt->rootDir(), "--force-script-chrootless",
                                      "--log=" + apt->path(QStringLiteral("/var/log/dpkg.log")),
                                      "--purge", "zz-minesweep"}),
             0);
    QTemporaryDir dir;
    const QString deb = apt->download(QStringLiteral("zz-minesweep"), QStringLiteral("1:1.2-1"), dir.path());
    // The colon after the epoch is written as %3a in the file name. If the name were different,
    // the placed copy would not be the one apt looks for.
    QCOMPARE(QFileInfo(deb).fileName(), QStringLiteral("zz-minesweep_1%3a1.2-1_all.deb"));
    const QString placed = apt->path(QStringLiteral("/var/cache/apt/archives/")) + QFileInfo(deb).fileName();
    QFile::remove(placed);
    QVERIFY(QFile::copy(deb, placed));
    // Forgets the download made above; after this, any request for a .deb fails the test.
    apt->server.clearLog();

    ScriptRun run;
    run.send("install zz-minesweep\n");
    QCOMPARE(run.finalStatus(QStringLiteral("install"), QStringLiteral("zz-minesweep")),
             QStringLiteral("success"));
    QCOMPARE(apt->dpkgVersion(QStringLiteral("zz-minesweep")), QStringLiteral("1:1.2-1"));
    for (const QJsonValue &v : apt->server.requestLog())
        QVERIFY2(!v.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1String(".deb")),
                 qPrintable(v.toObject().value(QStringLiteral("path")).toString()));
}

void TestAptGetBash::failures_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("status");
    // The two rows tell apart a known package whose archive can't be fetched and a name apt
    // doesn't know.
    QTest::newRow("archive not fetched") << QByteArray("install zz-backup\n") << "zz-backup"
                                         << "downloadFailed";
    QTest::newRow("unknown package") << QByteArray("install zz-nosuchapp\n") << "zz-nosuchapp"
                                     << "manager failed";
}

void TestAptGetBash::failures()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, pkg);
    QFETCH(QString, status);
    // The same archive can be asked for with or without "./" in its path, so both spellings answer
    // 404.
    apt->server.setFault(QStringLiteral("/repo/./zz-backup_4.1-1_all.deb"), QStringLiteral("404"));
    apt->server.setFault(QStringLiteral("/repo/zz-backup_4.1-1_all.deb"), QStringLiteral("404"));
    ScriptRun run;
    run.send(line);
    QCOMPARE(run.finalStatus(QStringLiteral("install"), pkg), status);
    apt->server.clearFaults();
}

void TestAptGetBash::brokenCacheIsReportedAndRepaired()
{
    // dpkg stopped half-way (unpacked, never configured), and a package
    // forced in without its dependencies.
    QTemporaryDir dir;
    const QString deb = apt->download(QStringLiteral("zz-calendar"), QStringLiteral("4.7-1"), dir.path());
    // With `true` the package is only unpacked, as the status check on the next line confirms.
    QVERIFY(apt->dpkgInstall({deb}, true));
    QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-calendar")), QStringLiteral("install ok unpacked"));
    const QString clipcut = apt->download(QStringLiteral("zz-clipcut"), QStringLiteral("4.9-1"), dir.path());
    QVERIFY(apt->dpkgInstall({clipcut}, false, {QStringLiteral("--force-depends")}));

    {
        // The inner block ends this script process before the repair starts, so the two don't work
        // on the dpkg database at once.
        ScriptRun run;
        run.send("install zz-archiver\n");
        // zz-archiver itself is fine, as the last step shows; the broken state of other packages
        // is enough to stop the install.
        QCOMPARE(run.finalStatus(QStringLiteral("install"), QStringLiteral("zz-archiver")),
                 QStringLiteral("cache broken"));
    }

    QByteArray out;
    QCOMPARE(apt->runTool(scriptPath(QStringLiteral("aptfix.sh")), {}, &out), 0);
    QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-calendar")), QStringLiteral("install ok installed"));
    // Nothing here installs zz-videoplay by name, so finding it shows that the repair also brings
    // in missing dependencies.
    QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-videoplay")), QStringLiteral("install ok installed"));

    // A new script process, so the result rests on the repaired root and not on anything the first
    // one remembered.
    ScriptRun again;
    again.send("install zz-archiver\n");
    QCOMPARE(again.finalStatus(QStringLiteral("install"), QStringLiteral("zz-archiver")),
             QStringLiteral("success"));
}

namespace {

// A package without files or scripts: "Package: name" of `arch` with
// `fields` added to its control file.
QString buildDeb(const QString &dir, const QString &name, const QString &fields,
                 const QString &arch = QStringLiteral("all"))
{
    const QString tree = dir + QLatin1Char('/') + name;
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return QString();
    // `fields` is appended as the last lines of the control file, so each field in it needs its
    // own newline. The three-argument arg() replaces all markers in one pass, so a percent sign in
    // one value is not expanded by the next.
    control.write(QStringLiteral("Package: %1\nVersion: 1.0\nArchitecture: %3\n"
                                 "Maintainer: Test <t@example.invalid>\n"
                                 "Description: removal test package\n%2")
                      .arg(name, fields, arch)
                      .toUtf8());
    // Closing writes the buffered text out; dpkg-deb would otherwise read an incomplete control
    // file.
    control.close();
    const QString deb = tree + QStringLiteral(".deb");
    return TestEnv::run(QStringLiteral("dpkg-deb"),
                        {QStringLiteral("--root-owner-group"), QStringLiteral("-b"), tree, deb})
                   == 0
               ? deb
               : QString();
}

struct RemovalPackage
{
    QString name;
    // Extra control lines, each ending in a newline, or empty for a plain package.
    QString fields;
    QString arch;
};

// A package, one depending on it, packages the system needs, one on hold,
// a leaf, one providing a virtual name and one of the native architecture.
const QList<RemovalPackage> &removalPackages()
{
    // Built once and returned by reference. Three packages are marked as needed in different ways
    // (Priority, Protected, Important), so each mark is tested by itself.
    static const QList<RemovalPackage> packages = {
        {QStringLiteral("zz-rmbase"), QString(), QStringLiteral("all")},
        {QStringLiteral("zz-rmuser"), QStringLiteral("Depends: zz-rmbase\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmimportant"), QStringLiteral("Priority: important\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmprotected"), QStringLiteral("Protected: yes\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmflagged"), QStringLiteral("Important: yes\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmheld"), QString(), QStringLiteral("all")},
        {QStringLiteral("zz-rmleaf"), QStringLiteral("Priority: optional\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmprovider"), QStringLiteral("Provides: zz-rmvirtual\n"), QStringLiteral("all")},
        {QStringLiteral("zz-rmnative"), QString(), QStringLiteral("amd64")},
    };
    return packages;
}

// Installs the removal packages into the root (again, when a row removed
// some) and puts zz-rmheld on hold.
bool installRemovalPackages(const StoreAptRoot &apt, const QString &dir)
{
    QStringList debs;
    // buildDeb returns an empty string on failure. It is kept in the list and makes the check
    // below fail before dpkg is called.
    for (const RemovalPackage &p : removalPackages())
        debs << buildDeb(dir, p.name, p.fields, p.arch);
    const QString hold = QStringLiteral("echo zz-rmheld hold | dpkg --root=%1 --set-selections").arg(apt.rootDir());
    // From the second call on zz-rmheld is already on hold, and --force-hold lets dpkg work on it
    // regardless. The hold is set after the install, as the selection needs a known package.
    return !debs.contains(QString()) && apt.dpkgInstall(debs, false, {QStringLiteral("--force-hold")})
           && TestEnv::run(QStringLiteral("sh"), {QStringLiteral("-c"), hold}) == 0;
}

} // namespace

void TestAptGetBash::removalTakesOnlyWhatWasConfirmed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("status");
    // Tells refusals apart: "others" for packages not named that would go too, "needed" for marked
    // ones, "held" for a hold, and "missing" for a name that is no installed package.
    QTest::addColumn<QString>("why"); // the stage of the final report
    QTest::addColumn<QStringList>("removed");
    const QStringList none;
    // Removing zz-rmbase would take zz-rmuser along, which the line doesn't name. The next row
    // names both and succeeds.
    QTest::newRow("a package others depend on") << QByteArray("remove zz-rmbase\n") << "refused"
                                                << "others" << none;
    QTest::newRow("it with its dependant")
        << QByteArray("remove zz-rmbase zz-rmuser\n") << "success" << "done"
        << QStringList{QStringLiteral("zz-rmbase"), QStringLiteral("zz-rmuser")};
    QTest::newRow("the dependant alone") << QByteArray("remove zz-rmuser\n") << "success" << "done"
                                         << QStringList{QStringLiteral("zz-rmuser")};
    QTest::newRow("a leaf") << QByteArray("remove zz-rmleaf\n") << "success" << "done"
                            << QStringList{QStringLiteral("zz-rmleaf")};
    QTest::newRow("more than it takes") << QByteArray("remove zz-rmleaf zz-rmuser\n") << "success" << "done"
                                        << QStringList{QStringLiteral("zz-rmleaf"), QStringLiteral("zz-rmuser")};
    QTest::newRow("Priority: important") << QByteArray("remove zz-rmimportant\n") << "refused" << "needed"
                                         << none;
    // The package is built for "all", yet the mark has to be found when the name comes with an
    // architecture.
    QTest::newRow("important, with an architecture")
        << QByteArray("remove zz-rmimportant:amd64\n") << "refused" << "needed" << none;
    QTest::newRow("Protected: yes") << QByteArray("remove zz-rmprotected\n") << "refused" << "needed" << none;
    QTest::newRow("Important: yes") << QByteArray("remove zz-rmflagged\n") << "refused" << "needed" << none;
    QTest::newRow("on hold") << QByteArray("remove zz-rmheld\n") << "refused" << "held" << none;
    // One refused name stops the whole line, so the leaf stays installed as well.
    QTest::newRow("a leaf with one on hold")
        << QByteArray("remove zz-rmleaf zz-rmheld\n") << "refused" << "held" << none;
    QTest::newRow("a leaf with a needed one")
        << QByteArray("remove zz-rmleaf zz-rmimportant\n") << "refused" << "needed" << none;
    // Only zz-rmprovider stands behind this name; it must not be removed in its place.
    QTest::newRow("a virtual name") << QByteArray("remove zz-rmvirtual\n") << "refused" << "missing" << none;
    QTest::newRow("a second name that stays")
        << QByteArray("remove zz-rmleaf zz-rmvirtual\n") << "refused" << "missing" << none;
    QTest::newRow("the native architecture, named")
        << QByteArray("remove zz-rmnative:amd64\n") << "success" << "done"
        << QStringList{QStringLiteral("zz-rmnative")};
}

void TestAptGetBash::removalTakesOnlyWhatWasConfirmed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, status);
    QFETCH(QString, why);
    QFETCH(QStringList, removed);
    QTemporaryDir dir;
    // Brings back what earlier rows removed, so each row starts with all nine packages installed.
    QVERIFY(installRemovalPackages(*apt, dir.path()));
    // Replies carry the first package of the line: "remove zz-rmbase zz-rmuser\n" is reported
    // under "zz-rmbase". trimmed() cuts the newline when there is only one name.
    const QString first = QString::fromLatin1(line.split(' ').at(1).trimmed());

    ScriptRun run;
    run.send(line);
    const QList<QStringList> replies = run.repliesUntilFinal(QStringLiteral("remove"), first);
    QVERIFY(!replies.isEmpty());
    QCOMPARE(replies.last().value(2), status);
    QCOMPARE(replies.last().value(3), why);
    QVERIFY(run.keyed);
    for (const RemovalPackage &p : removalPackages()) {
        // Leaves the selection word out, so "hold ok installed" counts as installed just like
        // "install ok installed".
        const bool installed = apt->dpkgStatus(p.name).endsWith(QLatin1String(" ok installed"));
        // Fails both ways: for a package listed as removed that is still there, and for one not
        // listed that is gone.
        QVERIFY2(installed != removed.contains(p.name), qPrintable(p.name));
    }
}

void TestAptGetBash::removalWithoutAStatusIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(installRemovalPackages(*apt, dir.path()));
    const QString status = apt->path(QStringLiteral("/var/lib/dpkg/status"));
    // The real file is only moved aside, so the shared root gets its own package database back
    // afterwards.
    QVERIFY(QFile::rename(status, status + QStringLiteral(".away")));
    // A directory in the file's place makes reading fail for root too, which taking away
    // permissions would not.
    QVERIFY(QDir().mkdir(status));
    {
        ScriptRun run;
        run.send("remove zz-rmleaf\n");
        // Without the status the script can't tell what depends on the package or is needed, so it
        // has to refuse even a leaf.
        QCOMPARE(run.finalStatus(QStringLiteral("remove"), QStringLiteral("zz-rmleaf")),
                 QStringLiteral("refused"));
    }
    // rmdir() succeeds only on an empty directory, so this also shows that nothing was written
    // there meanwhile.
    QVERIFY(QDir().rmdir(status));
    QVERIFY(QFile::rename(status + QStringLiteral(".away"), status));
    QCOMPARE(apt->dpkgStatus(QStringLiteral("zz-rmleaf")), QStringLiteral("install ok installed"));
}

ZZ_TEST_GUILESS_MAIN(TestAptGetBash)
#include "TestAptGetBash.moc"
