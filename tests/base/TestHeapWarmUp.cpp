// The heap's start-up reserve: it is really there and mapped once the warm-up
// ends, and blocks handed out while the pages are being mapped keep what the
// program wrote into them.

#include "client/base/heapwarmup.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

class TestHeapWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void reserveIsMappedAndContentsKept();
};

void TestHeapWarmUp::reserveIsMappedAndContentsKept()
{
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    std::vector<std::unique_ptr<char[]>> blocks;
    {
        HeapWarmUp warmUp;
        for (int i = 0; i < 200; ++i) {
            blocks.emplace_back(new char[8192]);
            std::memset(blocks.back().get(), 0xA5, 8192);
        }
    }
    for (const auto &block : blocks)
        for (int i = 0; i < 8192; i += 97)
            QCOMPARE(static_cast<unsigned char>(block[i]), 0xA5);
    // The blocks themselves take 1.6 MB; the mapped reserve comes on top.
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown >= qint64(HeapWarmUp::reserveBytes),
             qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(grown)));
}

ZZ_TEST_GUILESS_MAIN(TestHeapWarmUp)
#include "TestHeapWarmUp.moc"
