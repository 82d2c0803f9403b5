// The search history file: order after each search, the first write, case.
#include "client/shell/searchhistory.h"
#include "tests/support/testmain.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Checks the stored search history through SearchHistory::save() and read() on a file in a
// temporary directory, so no row sees another's searches. The list read back has three entries,
// newest first, with empty strings where nothing is stored yet.
class TestSearchHistory : public QObject
{
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void firstWriteHasOneKey();
    void missingFileReadsEmpty();
};

void TestSearchHistory::order_data()
{
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QStringList>("stored");
    const QStringList abcd{"a", "b", "c", "d"};
    QTest::newRow("four drop the oldest") << abcd << QStringList{"d", "c", "b"};
    // The first four searches leave d, c, b. Searching b again moves it to the front without a
    // second copy, which gives b, d, c.
    QTest::newRow("second moves up") << abcd + QStringList{"b"} << QStringList{"b", "d", "c"};
    QTest::newRow("third moves up") << abcd + QStringList{"b", "c"} << QStringList{"c", "b", "d"};
    QTest::newRow("newest again changes nothing")
        << abcd + QStringList{"b", "c", "c"} << QStringList{"c", "b", "d"};
    QTest::newRow("case matters") << QStringList{"Abc", "abc"} << QStringList{"abc", "Abc", ""};
    // After x the list is x and two empty strings; y then pushes x down, and the empty strings
    // must not count as searches.
    QTest::newRow("second search reads two empty keys") << QStringList{"x", "y"}
                                                        << QStringList{"y", "x", ""};
}

void TestSearchHistory::order()
{
    QFETCH(QStringList, searches);
    QFETCH(QStringList, stored);
    QTemporaryDir dir;
    const QString file = dir.filePath("searchHistoryCache.ini");
    for (const QString &keyword : searches)
        SearchHistory::save(file, keyword);
    QCOMPARE(SearchHistory::read(file), stored);
}

void TestSearchHistory::firstWriteHasOneKey()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("searchHistoryCache.ini");
    SearchHistory::save(file, QStringLiteral("浏览器"));
    QSettings settings(file, QSettings::IniFormat);
    // Reading gives three entries, but a first save may write one key. The key name is compared
    // letter for letter.
    QCOMPARE(settings.allKeys(), QStringList{"cache/histroy1"});
    QCOMPARE(settings.value("cache/histroy1").toString(), QStringLiteral("浏览器"));
}

void TestSearchHistory::missingFileReadsEmpty()
{
    QCOMPARE(SearchHistory::read(QStringLiteral("/nonexistent/history.ini")),
             (QStringList{"", "", ""}));
}

ZZ_TEST_GUILESS_MAIN(TestSearchHistory)
#include "TestSearchHistory.moc"
