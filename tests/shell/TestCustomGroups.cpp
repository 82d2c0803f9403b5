// The custom-group cache file and the icon downloads: what a removal leaves,
// which icon URLs are fetched, and how long and how much a download may take.
#include "client/base/clientglobals.h"
#include "client/shell/customgroupcache.h"
#include "client/shell/customicondownloader.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The same bytes serve as the server's answer and as the expected file content, so the tests can
// compare whole files byte for byte.
QByteArray pngBytes(QColor colour)
{
    QImage image(18, 18, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The index counts custom groups from CustomGroupCache::FirstRow: index 0 is read back below as
// g_groupTable[2] and index 1 as g_groupTable[3]. Column 2 is left as it was.
void setRow(int index, const QString &name, const QString &icon, const QString &selected)
{
    QString *row = g_groupTable[CustomGroupCache::FirstRow + index];
    row[0] = QStringLiteral("id-%1").arg(name);
    row[1] = name;
    row[3] = icon;
    row[4] = selected;
}

void clearRows()
{
    for (auto &row : g_groupTable)
        for (QString &cell : row)
            cell.clear();
}

// A file that cannot be opened reads as empty, the same as one without content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCustomGroups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // QtTest calls this before each test function and each data row. The group table is global, so
    // rows from one case would otherwise show up in the next.
    void init() { clearRows(); }
    void cacheRoundTrip();
    void removal_data();
    void removal();
    void countAboveThreeReadsThree();
    void download_data();
    void download();
    void newBatchSupersedesRunning();
    void destroyedWhileHanging();

private:
    SampleServer server;
    QTemporaryDir dir;
};

void TestCustomGroups::initTestCase()
{
    QVERIFY(server.start());
}

void TestCustomGroups::cacheRoundTrip()
{
    const QString file = dir.filePath("custom.ini");
    setRow(0, QStringLiteral("影音娱乐"), "custom_0.png", "custom_0sel.png");
    setRow(1, QStringLiteral("设计工具"), "custom_1.png", "custom_1sel.png");
    CustomGroupCache::save(file);
    // The raw bytes are checked because a round trip alone would not show that the name is stored
    // as plain UTF-8.
    QVERIFY(fileBytes(file).contains(QStringLiteral("影音娱乐").toUtf8()));
    // With the table emptied, whatever the checks below find must have come from the file.
    clearRows();
    CustomGroupCache::load(file);
    QCOMPARE(CustomGroupCache::names(), (QStringList{"影音娱乐", "设计工具"}));
    QCOMPARE(g_groupTable[3][4], QStringLiteral("custom_1sel.png"));
    QVERIFY(g_groupTable[2][0].isEmpty()); // ids are not cached
}

// Removing a group keeps the others with their own icons; the file goes
// only with the last group.
void TestCustomGroups::removal_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("icons");
    QTest::newRow("first of three") << 0 << QStringList{"B", "C"}
                                    << QStringList{"custom_1.png", "custom_2.png"};
    // Removing index 1 of A, B, C moves C up into the second row, but C keeps custom_2.png: icon
    // names follow the group and are not renumbered by position.
    QTest::newRow("middle of three") << 1 << QStringList{"A", "C"}
                                     << QStringList{"custom_0.png", "custom_2.png"};
    QTest::newRow("last of three") << 2 << QStringList{"A", "B"}
                                   << QStringList{"custom_0.png", "custom_1.png"};
}

void TestCustomGroups::removal()
{
    QFETCH(int, removed);
    const QString file = dir.filePath("removal.ini");
    for (int i = 0; i < 3; ++i)
        setRow(i, QString(QChar('A' + i)), CustomGroupCache::iconFile(i),
               CustomGroupCache::selectedIconFile(i));
    // All three groups are written first, so the second save has to replace a longer list in the
    // same file.
    CustomGroupCache::save(file);
    CustomGroupCache::removeGroup(removed);
    CustomGroupCache::save(file);
    clearRows();
    CustomGroupCache::load(file);
    QTEST(CustomGroupCache::names(), "names");
    QFETCH(QStringList, icons);
    // The two survivors must fill the first two custom rows without a gap, whichever one was
    // removed.
    QCOMPARE(QStringList({g_groupTable[2][3], g_groupTable[3][3]}), icons);
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(settings.value("cache/count").toInt(), 2);
}

void TestCustomGroups::countAboveThreeReadsThree()
{
    const QString file = dir.filePath("many.ini");
    {
        // The inner scope matters: QSettings writes its changes out at the latest when destroyed,
        // so the file is complete before load reads it.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("cache/count", 5);
        for (int i = 0; i < 5; ++i)
            settings.setValue(QStringLiteral("cache/custom%1").arg(i), QStringLiteral("G%1").arg(i));
    }
    CustomGroupCache::load(file);
    QCOMPARE(CustomGroupCache::names(), (QStringList{"G0", "G1", "G2"}));
    // Later groups move up after each removal, so index 0 names G0, then G1, then G2.
    CustomGroupCache::removeGroup(0);
    CustomGroupCache::removeGroup(0);
    CustomGroupCache::removeGroup(0);
    CustomGroupCache::save(file);
    QVERIFY(!QFile::exists(file));
}

void TestCustomGroups::download_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<bool>("replaced");
    const QByteArray png = pngBytes(Qt::red);
    QByteArray huge = png;
    // The body still starts with a valid PNG, so its size, MaxIconBytes plus the picture's own
    // length, is what sets it apart from the first row.
    huge.append(QByteArray(CustomIconDownloader::MaxIconBytes, '\0'));
    QTest::newRow("http picture") << "/nav/a.png" << png << false << true;
    QTest::newRow("not a picture") << "/nav/b.png" << QByteArray("<html>") << false << false;
    QTest::newRow("over 1 MiB") << "/nav/c.png" << huge << false << false;
    QTest::newRow("hangs") << "/nav/d.png" << QByteArray() << true << false;
    QTest::newRow("file URL") << "file:///etc/hostname" << QByteArray() << false << false;
}

void TestCustomGroups::download()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);
    const QString target = dir.filePath("icon.png");
    // Blue differs from the red picture served, so a kept file and a replaced one cannot be
    // confused. It is written anew for every row, since an earlier row may have replaced it.
    const QByteArray before = pngBytes(Qt::blue);
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    file.close();
    // Only server paths get a prepared answer and the base URL; the file URL goes to the
    // downloader unchanged.
    if (url.startsWith('/')) {
        if (hang)
            QVERIFY(server.setFault(url, "hang"));
        else
            QVERIFY(server.setFaultBody(url, body));
        url = server.baseUrl() + url;
    }
    CustomIconDownloader downloader;
    // Short enough for the hanging row to end well within the wait below.
    downloader.setTimeout(1500);
    QSignalSpy finished(&downloader, &CustomIconDownloader::finished);
    downloader.start({url}, {target}, {"G"});
    // The spy's wait counts only signals emitted after it begins, so finished must not fire inside
    // start, not even for the file URL.
    QVERIFY(finished.wait(60000));
    // The batch reports its group name whether or not the icon was replaced.
    QCOMPARE(finished.first().first().toStringList(), QStringList{"G"});
    QFETCH(bool, replaced);
    QCOMPARE(fileBytes(target), replaced ? body : before);
}

void TestCustomGroups::newBatchSupersedesRunning()
{
    QVERIFY(server.setFault("/nav/slow.png", "hang"));
    QVERIFY(server.setFaultBody("/nav/quick.png", pngBytes(Qt::green)));
    CustomIconDownloader downloader;
    QSignalSpy finished(&downloader, &CustomIconDownloader::finished);
    downloader.start({server.baseUrl() + "/nav/slow.png"}, {dir.filePath("slow.png")}, {"old"});
    downloader.start({server.baseUrl() + "/nav/quick.png"}, {dir.filePath("quick.png")}, {"new"});
    QVERIFY(finished.wait(60000));
    // Gives a late signal from the superseded batch time to arrive before the count is checked.
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toStringList(), QStringList{"new"});
}

void TestCustomGroups::destroyedWhileHanging()
{
    QVERIFY(server.setFault("/nav/never.png", "hang"));
    auto *downloader = new CustomIconDownloader;
    downloader->start({server.baseUrl() + "/nav/never.png"}, {dir.filePath("never.png")}, {"x"});
    // Runs the event loop so that the request can get under way before the downloader is deleted.
    QTest::qWait(100);
    delete downloader; // aborts; nothing waits for the reply
    QVERIFY(!QFile::exists(dir.filePath("never.png")));
}

ZZ_TEST_MAIN(TestCustomGroups)
#include "TestCustomGroups.moc"
