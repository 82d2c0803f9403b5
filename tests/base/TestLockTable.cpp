// The kernel's lock table as the single-instance start reads it: only the
// lines that name one file count, and a table of any length or one that
// never ends is read within its bounds.

#include "client/base/locktable.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray kId = "08:01:5678";

// A line of another process's lock on another file, as long as a real one.
QByteArray otherLine(int n)
{
    return QByteArray::number(n) + ": FLOCK  ADVISORY  WRITE 999 fe:00:" + QByteArray::number(100000 + n)
           + " 0 EOF\n";
}

// `bytes` of other lines, then `tail`.
QByteArray tableOf(qint64 bytes, const QByteArray &tail)
{
    QByteArray table;
    for (int n = 1; table.size() < bytes; ++n)
        table += otherLine(n);
    return table + tail;
}

} // namespace

class TestLockTable : public QObject
{
    Q_OBJECT

private slots:
    void fileIdAsTheKernelWritesIt_data();
    void fileIdAsTheKernelWritesIt();
    void holdersOfTheFile_data();
    void holdersOfTheFile();
    void tableThatNeverEnds();
    void realTable();

private:
    QTemporaryDir m_dir;
};

void TestLockTable::fileIdAsTheKernelWritesIt_data()
{
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("small numbers padded") << 8u << 1u << QByteArray("08:01:42");
    QTest::newRow("hex") << 0xfeu << 0u << QByteArray("fe:00:42");
    QTest::newRow("wider than two digits") << 259u << 300u << QByteArray("103:12c:42");
}

void TestLockTable::fileIdAsTheKernelWritesIt()
{
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(QByteArray, id);
    QCOMPARE(LockTable::fileId(makedev(major, minor), 42), id);
}

void TestLockTable::holdersOfTheFile_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QList<qint64>>("pids");
    QTest::addColumn<bool>("complete");
    const QByteArray holder = "7: FLOCK  ADVISORY  WRITE 4242 " + kId + " 0 EOF\n";
    QTest::newRow("holder") << tableOf(200, holder) << QList<qint64>{4242} << true;
    QTest::newRow("holder and its waiter")
        << holder + "7: -> FLOCK  ADVISORY  WRITE 4343 " + kId + " 0 EOF\n" << QList<qint64>{4242} << true;
    QTest::newRow("posix lock of another pid namespace")
        << QByteArray("1: POSIX  ADVISORY  WRITE 0 " + kId + " 0 EOF") << QList<qint64>{0} << true;
    QTest::newRow("files whose ids begin or end alike")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 11 08:01:56789 0 EOF\n2: FLOCK  ADVISORY  WRITE 12 "
                      "108:01:5678 0 EOF\n")
        << QList<qint64>{} << true;
    QTest::newRow("nobody") << tableOf(1000, QByteArray()) << QList<qint64>{} << true;
    // Read in pieces: a line cut at a piece's end is still seen.
    const QByteArray cut = tableOf(64 * 1024 - 20, QByteArray());
    QTest::newRow("line across pieces") << cut + holder << QList<qint64>{4242} << true;
    // The kernel writes the table piece by piece as it reads it: a lock
    // taken or dropped meanwhile shifts it, and a line comes twice.
    QTest::newRow("holder's line twice")
        << holder + tableOf(300, QByteArray()) + holder << QList<qint64>{4242} << true;
    // Longer than the bound: what lies beyond is not looked at.
    QTest::newRow("holder early in a long table")
        << holder + tableOf(LockTable::MaxBytes + 1024, QByteArray()) << QList<qint64>{4242} << false;
    QTest::newRow("holder beyond the bound")
        << tableOf(LockTable::MaxBytes + 1024, holder) << QList<qint64>{} << false;
}

void TestLockTable::holdersOfTheFile()
{
    QFETCH(QByteArray, table);
    QFETCH(QList<qint64>, pids);
    QFETCH(bool, complete);
    const QString path = m_dir.filePath(QStringLiteral("locks"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(table), qint64(table.size()));
    file.close();
    if (!complete)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^stopped reading .* [(]its size bound[)]"));
    const LockTable::Holders holders = LockTable::holdersOf(path, kId);
    QCOMPARE(holders.pids, pids);
    QCOMPARE(holders.complete, complete);
}

// A table whose writer never ends it (a pipe in its place) is given up at
// the time bound, with what it named so far.
void TestLockTable::tableThatNeverEnds()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("endless")));
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    const int writer = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    auto closeWriter = qScopeGuard([writer] { ::close(writer); });
    const QByteArray lines = "1: FLOCK  ADVISORY  WRITE 77 " + kId + " 0 EOF\n";
    QCOMPARE(::write(writer, lines.constData(), size_t(lines.size())), ssize_t(lines.size()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^stopped reading .* [(]its time bound of 100 ms[)]"));
    const LockTable::Holders holders = LockTable::holdersOf(QFile::decodeName(path), kId);
    QCOMPARE(holders.pids, QList<qint64>{77});
    QVERIFY(!holders.complete);
}

// The kernel's own table names this process for a flock it holds.
void TestLockTable::realTable()
{
    QFile file(m_dir.filePath(QStringLiteral("held")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
    struct stat st = {};
    QCOMPARE(::fstat(file.handle(), &st), 0);
    const LockTable::Holders holders =
        LockTable::holdersOf(QStringLiteral("/proc/locks"), LockTable::fileId(st.st_dev, st.st_ino));
    QCOMPARE(holders.pids, QList<qint64>{::getpid()});
    QVERIFY(holders.complete);
}

ZZ_TEST_GUILESS_MAIN(TestLockTable)
#include "TestLockTable.moc"
