#include "client/database/localsyncrows.h"
#include "tests/support/testmain.h"

#include <QtTest>

#include <algorithm>
#include <random>

// The names a pass reads from its tables share the installed packages'
// texts; a lookup that misses one costs a copy of the name per row.
class TestTextPool : public QObject
{
    Q_OBJECT
private slots:
    void sharedNameFindsEveryHeldName_data();
    void sharedNameFindsEveryHeldName();
};

namespace {

QString nameOf(int i)
{
    return QStringLiteral("pkg-%1").arg(i * 2, 5, 10, QLatin1Char('0'));
}

} // namespace

void TestTextPool::sharedNameFindsEveryHeldName_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("ascending") << "ascending";
    QTest::newRow("ascending with gaps") << "gaps";
    QTest::newRow("descending") << "descending";
    QTest::newRow("shuffled") << "shuffled";
    QTest::newRow("held out of order") << "held shuffled";
}

void TestTextPool::sharedNameFindsEveryHeldName()
{
    QFETCH(QString, order);
    const int count = 1000;
    std::vector<QString> held;
    for (int i = 0; i < count; ++i)
        held.push_back(nameOf(i));
    std::vector<QString> asked = held;
    std::mt19937 random(7);
    if (order == "held shuffled")
        std::shuffle(held.begin(), held.end(), random);
    TextPool pool;
    pool.keepNames(held);
    std::sort(held.begin(), held.end());

    if (order == "gaps") {
        asked.clear();
        for (int i = 0; i < count; i += 1 + i % 37)
            asked.push_back(nameOf(i));
    } else if (order == "descending") {
        std::reverse(asked.begin(), asked.end());
    } else if (order == "shuffled") {
        std::shuffle(asked.begin(), asked.end(), random);
    }
    for (const QString &name : asked) {
        const QString copy = QString(name.constData(), name.size()); // a text of its own
        const QString found = pool.sharedName(copy);
        QCOMPARE(found, name);
        const auto heldOne = std::lower_bound(held.cbegin(), held.cend(), name);
        QVERIFY2(found.constData() == heldOne->constData(), qPrintable(name));
        // Names between, before and after the held ones come back as they are.
        const QString missing = name + QLatin1Char('x');
        QCOMPARE(pool.sharedName(missing).constData(), missing.constData());
    }
    QCOMPARE(pool.sharedName(QStringLiteral("a")), QStringLiteral("a"));
    QCOMPARE(pool.sharedName(QStringLiteral("zz")), QStringLiteral("zz"));
}

ZZ_TEST_GUILESS_MAIN(TestTextPool)
#include "TestTextPool.moc"
