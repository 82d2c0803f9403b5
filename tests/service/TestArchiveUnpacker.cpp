// The runner of the unpack script: its time limit, with stand-in scripts.
#include "service/archiveunpacker.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

class TestArchiveUnpacker : public QObject
{
    Q_OBJECT
private slots:
    void init() { qunsetenv("ZUZUZOZO_TEST_UNPACK_LIMIT_MS"); }
    void limitGrowsWithMembers();
    void runTakesReportedLimit_data();
    void runTakesReportedLimit();
};

// 30 s until the member count is known, then more for every member, up to
// the script's bound of 100,000 members.
void TestArchiveUnpacker::limitGrowsWithMembers()
{
    QCOMPARE(ArchiveUnpacker::timeLimitMs(), 30000);
    QCOMPARE(ArchiveUnpacker::timeLimitMs(0), 30000);
    QVERIFY(ArchiveUnpacker::timeLimitMs(10000) > ArchiveUnpacker::timeLimitMs(1000));
    QVERIFY(ArchiveUnpacker::timeLimitMs(100000) > ArchiveUnpacker::timeLimitMs(10000));
    // The largest archive the script admits took over 5 minutes on a disk
    // busy with other writers (bench_unpack_speed.py, unpacked a second
    // time); the limit leaves room for a slower one.
    QVERIFY(ArchiveUnpacker::timeLimitMs(100000) >= 15 * 60 * 1000);
    // Still a bound.
    QCOMPARE(ArchiveUnpacker::timeLimitMs(INT_MAX), ArchiveUnpacker::timeLimitMs(100000));
    QVERIFY(ArchiveUnpacker::timeLimitMs(100000) <= 20 * 60 * 1000);
    // The test's shorter limit shortens the first part alone.
    const int forMembers = ArchiveUnpacker::timeLimitMs(100000) - 30000;
    qputenv("ZUZUZOZO_TEST_UNPACK_LIMIT_MS", "1000");
    QCOMPARE(ArchiveUnpacker::timeLimitMs(), 1000);
    QCOMPARE(ArchiveUnpacker::timeLimitMs(100000), 1000 + forMembers);
}

void TestArchiveUnpacker::runTakesReportedLimit_data()
{
    // What the stand-in script prints before it waits, and the member count
    // the run's limit is for afterwards (-1: none reported).
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("members");
    QTest::newRow("the largest archive") << QByteArray("app_data_unpack: members: 100000\n") << 100000;
    QTest::newRow("a small archive") << QByteArray("app_data_unpack: members: 12\n") << 12;
    QTest::newRow("after another line")
        << QByteArray("app_data_unpack: removed pictures a stopped run left\n"
                      "app_data_unpack: members: 5000\n")
        << 5000;
    QTest::newRow("more than the script admits")
        << QByteArray("app_data_unpack: members: 2000000000\n") << 100000;
    QTest::newRow("no count") << QByteArray("app_data_unpack: images.tar.gz refused: more than 100000 members\n")
                              << -1;
    QTest::newRow("a count that is no number") << QByteArray("app_data_unpack: members: many\n") << -1;
}

// The count the script reports sets the limit of its run, while it runs:
// the run is not killed on the first 30 s.
void TestArchiveUnpacker::runTakesReportedLimit()
{
    QFETCH(QByteArray, printed);
    QFETCH(int, members);
    TestEnv::TempRoot root;
    QVERIFY(root.isValid());
    // Prints, then waits until the test lets it end.
    QVERIFY(root.writeFile("/app/app_data_unpack.sh",
                           "printf '%s' '" + printed + "'\n"
                           "while [ ! -e \"$1release\" ]; do sleep 0.05; done\n"));
    ArchiveUnpacker unpacker;
    // A failed check still lets the script end before the unpacker goes.
    const auto release = qScopeGuard([&] { root.writeFile("/app/release", QByteArray()); });
    QSignalSpy unpacked(&unpacker, &ArchiveUnpacker::unpacked);
    unpacker.unpack(QStringLiteral("images.tar.gz"));
    QCOMPARE(unpacker.runLimitMs(), ArchiveUnpacker::timeLimitMs());
    if (members >= 0)
        QTRY_COMPARE(unpacker.runLimitMs(), ArchiveUnpacker::timeLimitMs(members));
    QVERIFY(root.writeFile("/app/release", QByteArray()));
    QVERIFY(unpacked.wait(30000));
    QCOMPARE(unpacked.first().at(1).toBool(), true);
    QCOMPARE(unpacker.runLimitMs(), ArchiveUnpacker::timeLimitMs(members));
}

ZZ_TEST_GUILESS_MAIN(TestArchiveUnpacker)
#include "TestArchiveUnpacker.moc"
