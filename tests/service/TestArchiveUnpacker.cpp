// The runner of the unpack script: what keeps a run alive, what ends it, and
// when it counts as done, with stand-in scripts.
#include "service/archiveunpacker.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

const QString kPictures = QStringLiteral("images.tar.gz");
const QString kDatabases = QStringLiteral("varerevuvadbs.tar.gz");

// The peak resident size of this process since the last reset, in kB.
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

class TestArchiveUnpacker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void testValuesOnlyShorten_data();
    void testValuesOnlyShorten();
    void capGrowsWithSizeAndMembers();
    void onlyReportsKeepRunAlive_data();
    void onlyReportsKeepRunAlive();
    void capGrowsFromRunStart_data();
    void capGrowsFromRunStart();
    void capEndsEndlessReports_data();
    void capEndsEndlessReports();
    void floodsAreDropped();
    void placedIsDoneAtOnce_data();
    void placedIsDoneAtOnce();
};

void TestArchiveUnpacker::init()
{
    qunsetenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS");
    qunsetenv("ZUZUZOZO_TEST_UNPACK_CAP_MS");
}

void TestArchiveUnpacker::testValuesOnlyShorten_data()
{
    // A test's value, and the bound it leaves (-1: the service's own).
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("bound");
    QTest::newRow("shorter") << QByteArray("1000") << 1000;
    QTest::newRow("longer") << QByteArray("99999999") << -1;
    QTest::newRow("zero") << QByteArray("0") << -1;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    QTest::newRow("no number") << QByteArray("soon") << -1;
    QTest::newRow("near nothing") << QByteArray("1") << 100;
}

// A test's value in the service's environment may shorten the silence
// bound and the cap's fixed part, within reason, and never lengthen them.
void TestArchiveUnpacker::testValuesOnlyShorten()
{
    QFETCH(QByteArray, value);
    QFETCH(int, bound);
    QCOMPARE(ArchiveUnpacker::silenceMs(), 30000);
    const int fixedCap = ArchiveUnpacker::capMs(0);
    QVERIFY(fixedCap >= 5 * 60 * 1000);
    qputenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS", value);
    qputenv("ZUZUZOZO_TEST_UNPACK_CAP_MS", value);
    QCOMPARE(ArchiveUnpacker::silenceMs(), bound < 0 ? 30000 : bound);
    QCOMPARE(ArchiveUnpacker::capMs(0), bound < 0 ? fixedCap : bound);
}

// The cap leaves room for the slowest runs seen on a loaded disk, more for
// larger archives, and is still a bound.
void TestArchiveUnpacker::capGrowsWithSizeAndMembers()
{
    const qint64 MiB = 1 << 20;
    // Before the member count is known, as with none.
    QCOMPARE(ArchiveUnpacker::capMs(MiB), ArchiveUnpacker::capMs(MiB, 0));
    QVERIFY(ArchiveUnpacker::capMs(100 * MiB) > ArchiveUnpacker::capMs(MiB));
    QVERIFY(ArchiveUnpacker::capMs(MiB, 10000) > ArchiveUnpacker::capMs(MiB, 100));
    // Three databases of 500 MiB: 41 s; a 441 MB database's integrity
    // check alone: 61 s.
    QVERIFY(ArchiveUnpacker::capMs(1536 * MiB, 3) >= 10 * 61 * 1000);
    // 100,000 pictures over as many: 595 s with the removal of the old ones.
    QVERIFY(ArchiveUnpacker::capMs(30 * MiB, 100000) >= 2 * 595 * 1000);
    // Nothing on disk or reported buys more than the largest archive the
    // script admits.
    const int largest = ArchiveUnpacker::capMs(2048 * MiB, 100000);
    QCOMPARE(ArchiveUnpacker::capMs(LLONG_MAX, INT_MAX), largest);
    QVERIFY(largest <= 2 * 60 * 60 * 1000);
    QCOMPARE(ArchiveUnpacker::capMs(-1, -1), ArchiveUnpacker::capMs(0, 0));
}

void TestArchiveUnpacker::onlyReportsKeepRunAlive_data()
{
    // What the stand-in writes again and again, piece by piece with a pause
    // between the pieces, on one of its channels; whether that keeps it
    // alive past the silence bound.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("onStderr");
    QTest::addColumn<bool>("alive");
    const QByteArray progress("app_data_unpack: progress: staging 120\n");
    QTest::newRow("progress") << QByteArrayList{progress} << false << true;
    QTest::newRow("progress cut in two")
        << QByteArrayList{"app_data_unpack: progr", "ess: tidy 0\n"} << false << true;
    QTest::newRow("the member count, then progress")
        << QByteArrayList{"app_data_unpack: members: 3\n" + progress} << false << true;
    QTest::newRow("longest phase and count")
        << QByteArrayList{"app_data_unpack: progress: abcdefghijklmnopqrstuvw_ 999999999999999999\n"} << false
        << true;
    QTest::newRow("progress on stderr") << QByteArrayList{progress} << true << false;
    QTest::newRow("after a partial line")
        << QByteArrayList{"data/images/zz-textpad/icon", progress} << false << false;
    QTest::newRow("after a line past the bound")
        << QByteArrayList{QByteArray(1000, 'x'), progress} << false << false;
    QTest::newRow("text after it")
        << QByteArrayList{"app_data_unpack: progress: staging 120 data/images/x\n"} << false << false;
    QTest::newRow("a phase out of form") << QByteArrayList{"app_data_unpack: progress: Staging 1\n"} << false << false;
    QTest::newRow("no count") << QByteArrayList{"app_data_unpack: progress: staging\n"} << false << false;
    QTest::newRow("other output")
        << QByteArrayList{"app_data_unpack: images.tar.gz: 3 files in place\n"} << false << false;
}

// A run is killed once it has written no report line for the silence
// bound, and only then: a run that goes on reporting outlives the bound
// many times over, whatever else it writes. Nothing but whole report lines
// on the standard output counts, so an archive's text, on whichever
// channel and in whichever line, cannot keep a hung run alive.
void TestArchiveUnpacker::onlyReportsKeepRunAlive()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, onStderr);
    QFETCH(bool, alive);
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    const int silenceMs = 1500;
    qputenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS", QByteArray::number(silenceMs));
    // Writes them for at least 4 s (0.1 s pauses), then ends well.
    QByteArray script = "i=0\nwhile [ $i -lt 40 ]; do\n";
    for (int i = 0; i < pieces.size(); ++i) {
        QVERIFY(root.writeFile(QStringLiteral("/app/piece%1").arg(i), pieces.at(i)));
        script += "cat \"$1piece" + QByteArray::number(i) + "\"" + (onStderr ? " >&2" : "") + "\n"
                  + "sleep " + (pieces.size() > 1 ? "0.05" : "0.1") + "\n";
    }
    script += "i=$((i+1))\ndone\n";
    QVERIFY(root.writeFile("/app/app_data_unpack.sh", script));
    ArchiveUnpacker unpacker;
    QSignalSpy unpacked(&unpacker, &ArchiveUnpacker::unpacked);
    unpacker.unpack(kPictures);
    QVERIFY(unpacked.wait(60000));
    QCOMPARE(unpacked.first().at(1).toBool(), alive);
}

void TestArchiveUnpacker::capGrowsFromRunStart_data()
{
    // What the stand-in prints once its run has gone on for a while, and
    // the member count its cap is for afterwards (-1: none reported).
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("members");
    QTest::newRow("the largest archive") << QByteArray("app_data_unpack: members: 100000\n") << 100000;
    QTest::newRow("a small archive") << QByteArray("app_data_unpack: members: 12\n") << 12;
    QTest::newRow("after another line")
        << QByteArray("app_data_unpack: progress: leftovers 17\n"
                      "app_data_unpack: members: 5000\n")
        << 5000;
    QTest::newRow("only the first count")
        << QByteArray("app_data_unpack: members: 7\napp_data_unpack: members: 90000\n") << 7;
    QTest::newRow("more than the script admits")
        << QByteArray("app_data_unpack: members: 2000000000\n") << 100000;
    QTest::newRow("no count") << QByteArray("app_data_unpack: images.tar.gz refused: more than 100000 members\n")
                              << -1;
    QTest::newRow("a count that is no number") << QByteArray("app_data_unpack: members: many\n") << -1;
}

// The cap starts from the archive's size on disk and grows with the member
// count the script reports, while it runs; the grown cap is still counted
// from the run's start, not from the report.
void TestArchiveUnpacker::capGrowsFromRunStart()
{
    QFETCH(QByteArray, printed);
    QFETCH(int, members);
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    const qint64 archiveBytes = 3 << 20;
    QVERIFY(root.writeFile("/app/" + kPictures, QByteArray(archiveBytes, 'z')));
    // Prints after a while, then waits until the test lets it end.
    QVERIFY(root.writeFile("/app/app_data_unpack.sh",
                           "sleep 0.3\n"
                           "printf '%s' \"" + printed + "\"\n"
                           "touch \"$1printed\"\n"
                           "while [ ! -e \"$1release\" ]; do sleep 0.05; done\n"));
    ArchiveUnpacker unpacker;
    // A failed check still lets the script end before the unpacker goes.
    const auto release = qScopeGuard([&] { root.writeFile("/app/release", QByteArray()); });
    QSignalSpy unpacked(&unpacker, &ArchiveUnpacker::unpacked);
    unpacker.unpack(kPictures);
    QElapsedTimer sinceStarted;
    sinceStarted.start();
    QCOMPARE(unpacker.runCapMs(), ArchiveUnpacker::capMs(archiveBytes));
    QTRY_VERIFY(QFile::exists(root.path("/app/printed")));
    if (members >= 0) {
        QTRY_COMPARE(unpacker.runCapMs(), ArchiveUnpacker::capMs(archiveBytes, members));
        const qint64 elapsed = sinceStarted.elapsed();
        // A cap from the report would leave at least 0.3 s more.
        QVERIFY2(unpacker.capRemainingMs() <= unpacker.runCapMs() - elapsed + 5,
                 qPrintable(QString::number(unpacker.capRemainingMs())));
    }
    QVERIFY(root.writeFile("/app/release", QByteArray()));
    QVERIFY(unpacked.wait(30000));
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    QCOMPARE(unpacker.runCapMs(), ArchiveUnpacker::capMs(archiveBytes, members));
}

void TestArchiveUnpacker::capEndsEndlessReports_data()
{
    // What the stand-in prints again and again after each progress line.
    QTest::addColumn<QByteArray>("also");
    QTest::newRow("progress alone") << QByteArray();
    QTest::newRow("and member counts") << QByteArray("app_data_unpack: members: 0\\n");
}

// A run that reports progress for ever, with or without member counts, is
// ended at its cap.
void TestArchiveUnpacker::capEndsEndlessReports()
{
    QFETCH(QByteArray, also);
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    qputenv("ZUZUZOZO_TEST_UNPACK_CAP_MS", "1000");
    QVERIFY(root.writeFile("/app/app_data_unpack.sh",
                           "i=0\n"
                           "while :; do\n"
                           "  printf 'app_data_unpack: progress: staging %d\\n' $i\n"
                           "  printf '" + also + "'\n"
                           "  sleep 0.1; i=$((i+1))\n"
                           "done\n"));
    ArchiveUnpacker unpacker;
    QSignalSpy unpacked(&unpacker, &ArchiveUnpacker::unpacked);
    unpacker.unpack(kPictures);
    QVERIFY(unpacked.wait(60000));
    QCOMPARE(unpacked.first().at(1).toBool(), false);
}

// Output of any length costs the service no more than its bounds: a line
// past the line bound is dropped, the standard error kept as a short tail,
// and the reports after them still count.
void TestArchiveUnpacker::floodsAreDropped()
{
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    // 256 MiB in one line, as much on stderr; then done, whatever its exit.
    QVERIFY(root.writeFile("/app/app_data_unpack.sh",
                           "head -c 268435456 /dev/zero\n"
                           "head -c 268435456 /dev/zero >&2\n"
                           "printf '\\napp_data_unpack: placed\\n'\n"
                           "exit 7\n"));
    QVERIFY(resetPeak());
    const qint64 before = peakKb();
    QVERIFY(before > 0);
    ArchiveUnpacker unpacker;
    QSignalSpy unpacked(&unpacker, &ArchiveUnpacker::unpacked);
    unpacker.unpack(kPictures);
    QVERIFY(unpacked.wait(60000));
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    const qint64 grown = peakKb() - before;
    QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown) + " kB"));
}

void TestArchiveUnpacker::placedIsDoneAtOnce_data()
{
    // How the first run ends after it reported its files in place.
    QTest::addColumn<QString>("ending");
    QTest::newRow("exits well") << "exit 0";
    QTest::newRow("fails") << "exit 1";
    QTest::newRow("falls silent") << "silence";
    QTest::newRow("reaches the cap") << "cap";
    QTest::newRow("the service ends") << "end";
}

// Once the files are in place the run has succeeded, reported at once,
// while the script goes on removing what they replaced; whatever ends it
// then, the next run starts only after its process has ended.
void TestArchiveUnpacker::placedIsDoneAtOnce()
{
    QFETCH(QString, ending);
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    if (ending == "silence")
        qputenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS", "2000");
    if (ending == "cap")
        qputenv("ZUZUZOZO_TEST_UNPACK_CAP_MS", "2000");
    // The picture run places, then removes (reporting progress, or silent
    // for the silence row) until the test lets it end. The database run
    // fails if the picture run's process is still there.
    QVERIFY(root.writeFile(
        "/app/app_data_unpack.sh",
        "if [ \"$2\" = varerevuvadbs.tar.gz ]; then\n"
        "  if kill -0 \"$(cat \"$1picture-run\")\"; then exit 3; fi\n"
        "  exit 0\n"
        "fi\n"
        "echo $$ > \"$1picture-run\"\n"
        "printf 'app_data_unpack: placed\\n'\n"
        "i=0\n"
        "while [ ! -e \"$1release\" ]; do\n"
        "  [ \"$ZZ_SILENT\" = 1 ] || printf 'app_data_unpack: progress: removal %d\\n' $i\n"
        "  sleep 0.1; i=$((i+1))\n"
        "done\n"
        "exit \"$(cat \"$1release\")\"\n"));
    qputenv("ZZ_SILENT", ending == "silence" ? "1" : "0");
    const auto unsetSilent = qScopeGuard([] { qunsetenv("ZZ_SILENT"); });
    const auto release = qScopeGuard([&] { root.writeFile("/app/release", "0"); });
    auto unpacker = std::make_unique<ArchiveUnpacker>();
    QSignalSpy unpacked(unpacker.get(), &ArchiveUnpacker::unpacked);
    unpacker->unpack(kPictures);
    unpacker->unpack(kDatabases);
    QVERIFY(unpacked.wait(30000));
    QCOMPARE(unpacked.count(), 1);
    QCOMPARE(unpacked.first(), (QVariantList{kPictures, true}));
    QVERIFY(!unpacker->isPending(kPictures));
    QVERIFY(unpacker->isPending(kDatabases));

    if (ending == "end") {
        QFile file(root.path("/app/picture-run"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 picturePid = file.readAll().trimmed().toLongLong();
        unpacker.reset();
        QVERIFY(TestEnv::hasEnded(picturePid));
        QCOMPARE(unpacked.count(), 1);
        return;
    }
    if (ending.startsWith("exit"))
        QVERIFY(root.writeFile("/app/release", ending.mid(5).toLatin1()));
    QVERIFY(unpacked.wait(60000));
    QCOMPARE(unpacked.count(), 2);
    QCOMPARE(unpacked.at(1), (QVariantList{kDatabases, true}));
}

ZZ_TEST_GUILESS_MAIN(TestArchiveUnpacker)
#include "TestArchiveUnpacker.moc"
