// A picture's body copied off the fetching thread: whole and exact, or, once
// the pictures are dropped, given up at the next slice.
#include "client/server/net/bodycopy.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestBodyCopy : public QObject
{
    Q_OBJECT
private slots:
    void copiesWhole_data();
    void copiesWhole();
    void givesUpAtTheNextSlice_data();
    void givesUpAtTheNextSlice();
};

namespace {

// The i / 251 term keeps the bytes from simply repeating every 256: byte 0 is 0, byte 256 is 1793
// mod 256 = 1. Data copied to a wrong offset can so be told from data in its place.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

void TestBodyCopy::copiesWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("a byte short of a slice") << BodyCopy::kSliceBytes - 1;
    QTest::newRow("one slice") << BodyCopy::kSliceBytes;
    QTest::newRow("three slices and a bit") << 3 * BodyCopy::kSliceBytes + 5;
}

void TestBodyCopy::copiesWhole()
{
    QFETCH(int, size);
    const QByteArray body = pattern(size);
    const QByteArray copy = BodyCopy::copied(body.constData(), size, [] { return false; });
    QCOMPARE(copy.size(), size);
    QVERIFY(copy == body);
    // Equal content at a different address shows a deep copy; an array that only wrapped or shared
    // body's buffer would pass the comparison above and fail here.
    QVERIFY(copy.constData() != body.constData());
}

void TestBodyCopy::givesUpAtTheNextSlice_data()
{
    QTest::addColumn<int>("slicesBefore");
    QTest::newRow("before the first") << 0;
    QTest::newRow("after one") << 1;
    QTest::newRow("before the last") << 3;
}

void TestBodyCopy::givesUpAtTheNextSlice()
{
    QFETCH(int, slicesBefore);
    const QByteArray body = pattern(4 * BodyCopy::kSliceBytes);
    int asked = 0;
    // The stop question counts its calls and says yes on call slicesBefore + 1: with 3 it answers
    // no, no, no, yes.
    const QByteArray copy = BodyCopy::copied(body.constData(), body.size(), [&] { return asked++ == slicesBefore; });
    // Null is stricter than empty: neither a partial copy nor a zero-length non-null array passes.
    QVERIFY(copy.isNull());
    QCOMPARE(asked, slicesBefore + 1); // nothing copied after the stop
}

ZZ_TEST_MAIN(TestBodyCopy)
#include "TestBodyCopy.moc"
