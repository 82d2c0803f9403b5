// Every place that shows a picture from outside (server bodies, the icon
// cache, downloaded files) sizes and decodes it on the picture worker: a
// picture right at the budget arrives while the GUI thread decodes nothing
// (the size of a picture is read only inside its decode), and a picture
// beyond it is never decoded at all. The probe linked in here sees every
// decode and the thread it ran on.
#include "client/base/clientglobals.h"
#include "client/base/shellresources.h"
#include "client/pages/detail/previewlabel.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"
#include "client/shell/customicondownloader.h"
#include "client/widgets/carouselimagew.h"
#include "client/widgets/hotdetailinfoform.h"
#include "client/widgets/iconwithpushbuttonform.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/pictureprobe/pictureprobe.h"
#include "tests/widgets/widgetshots.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The probe counts decodes by picture size, so the size doubles as the key that the tests look
// counts up with. At four bytes a pixel this one takes 4096 * 4096 * 4 = 67,108,864 bytes, which
// is 64 MiB.
const QSize kAtBudget(4096, 4096);
// This has to equal the size of the picture the server sends for the "picturebomb" fault. With
// another size here, a count of zero decodes would prove nothing. Decoded at four bytes a pixel it
// would take 1.6 GB.
const QSize kBomb(20000, 20000);
const QColor kColour(0x20, 0x80, 0xC0);

// A null pixmap gives an invalid colour, which never equals kColour, so a polling test goes on
// waiting until a picture is there.
QColor centreOf(const QPixmap &pixmap)
{
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// What a place shows: the colour in the middle of its picture.
using Shown = std::function<QColor()>;

// Looks the label up once, at the call, so it must exist by then. The returned function may
// outlive the label, and the QPointer then turns the answer into an invalid colour.
Shown labelPicture(QWidget *owner, const char *name)
{
    QPointer<QLabel> label = owner->findChild<QLabel *>(QLatin1String(name));
    return [label] { return label ? centreOf(label->pixmap(Qt::ReturnByValue)) : QColor(); };
}

} // namespace

class TestPicturesOffGuiThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pictureAtTheBudgetArrivesDecodedElsewhere_data();
    void pictureAtTheBudgetArrivesDecodedElsewhere();
    void pictureBeyondTheBudgetIsNeverDecoded_data();
    void pictureBeyondTheBudgetIsNeverDecoded();
    void customGroupIconIsCheckedElsewhere();
    void detailPageScreenshot();

private:
    void addPlaces();
    // Shows the picture at `source` (an address or a file) in the place named
    // by the current row; returns what it shows.
    Shown showIn(const QString &place, const QString &source, const QByteArray &bytes);
    QString webAddress(bool beyondBudget, const QString &name) const;
    QString cacheFile(const QString &package, const QByteArray &bytes) const;

    DetailFixture fx;
    QByteArray atBudget;
    QByteArray bomb;
    // Owns the widget of the current row. Some of the functions showIn returns hold a plain
    // pointer to it, so they may be called only until cleanup resets it. As the last member it is
    // also destroyed before the fixture.
    std::unique_ptr<QWidget> widget;
};

// The order matters: the fixture comes first, because the cache paths lie in its root and the bomb
// is requested from its server. Both pictures are made once here and reused by all rows.
void TestPicturesOffGuiThread::initTestCase()
{
    initShellResources();
    WidgetShots::init();
    QString problem;
    QVERIFY2(fx.setUp(&problem), qPrintable(problem));
    // The picture fetcher's disk cache stays inside the test's root.
    qputenv("XDG_CACHE_HOME", fx.root->path(QStringLiteral("/cache")).toUtf8());
    // The icon cache is pointed into the test's root too; cacheFile writes its packages below this
    // directory.
    g_imageDir = fx.root->appDir() + QStringLiteral("/data/images/");
    // One opaque colour in a lossless format: the middle of the picture can be compared exactly,
    // even after a place has scaled it.
    QImage picture(kAtBudget, QImage::Format_RGB32);
    picture.fill(kColour);
    QBuffer buffer(&atBudget);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    QVERIFY(fx.server.setFault(QStringLiteral("/images/bomb/*"), QStringLiteral("picturebomb")));
    // Only the encoded bytes are fetched, nothing is decoded. Rows that read a file, and the
    // carousel, need them in hand.
    QCOMPARE(fx.server.request("GET", QStringLiteral("/images/bomb/file.png"), &bomb), 200);
}

// Runs before each row. The probe is reset last, so that the counts a test reads belong to its own
// row.
void TestPicturesOffGuiThread::init()
{
    // The picture at the budget, through the sample server's body knob.
    QVERIFY(fx.server.setFaultBody(QStringLiteral("/images/budget/*"), atBudget));
    QVERIFY(fx.server.setFault(QStringLiteral("/images/bomb/*"), QStringLiteral("picturebomb")));
    PictureProbe::reset();
}

// Also runs after a failed check has left the test function early, so the log capture and the
// widget never reach the next row.
void TestPicturesOffGuiThread::cleanup()
{
    LogLines::stop();
    widget.reset();
}

QString TestPicturesOffGuiThread::webAddress(bool beyondBudget, const QString &name) const
{
    static int serial = 0; // a new address each time: nothing comes from a cache
    // The first three places are filled together and the serial then takes %4: a third call with
    // (true, "b") ends in /images/bomb/b-3.png, which the pattern of the bomb fault matches.
    return QStringLiteral("%1/images/%2/%3-%4.png")
        .arg(fx.server.baseUrl(), beyondBudget ? "bomb" : "budget", name)
        .arg(++serial);
}

// The icon cache's file of a package, as the picture archive leaves it.
QString TestPicturesOffGuiThread::cacheFile(const QString &package, const QByteArray &bytes) const
{
    // The number makes each package new, such as zz-cached1 and then zz-cached2. showIn reads the
    // package name back from this directory name.
    static int serial = 0;
    const QString dir = g_imageDir + package + QString::number(++serial);
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/icon"));
    // A short write counts as a failure and gives an empty path. On success the file is closed on
    // return, so its bytes are flushed before a widget opens it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// Gives eleven rows: three places take only an address, two only a file, and the other three get
// one row of each kind.
void TestPicturesOffGuiThread::addPlaces()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("fromFile");
    for (const char *place : {"detail icon", "detail screenshot", "related app", "group picture",
                              "task row", "card icon", "navigation icon", "advert carousel"}) {
        const QString name = QString::fromLatin1(place);
        const bool webOnly = name == "detail screenshot" || name == "group picture" || name == "advert carousel";
        const bool fileOnly = name == "card icon" || name == "navigation icon";
        if (!fileOnly)
            QTest::newRow(qPrintable(name + ", from the server")) << name << false;
        if (!webOnly)
            QTest::newRow(qPrintable(name + ", from the icon cache")) << name << true;
    }
}

// Only starts the loading; the caller polls the returned function. The names must match those in
// addPlaces, since a name that matches no branch ends up at the carousel, the one place that uses
// `bytes`.
Shown TestPicturesOffGuiThread::showIn(const QString &place, const QString &source, const QByteArray &bytes)
{
    if (place.startsWith("detail") || place == "related app") {
        auto *page = new SwAppDetailW;
        widget.reset(page);
        page->resize(832, 700);
        page->show();
        // For .../zz-cached3/icon the package is zz-cached3. The page is then given that package
        // and an empty icon address, so the picture has to come from the cache.
        const bool isFile = !source.startsWith("http");
        // A package without a cached icon, unless the row gives it one.
        const QString package = isFile ? QFileInfo(QFileInfo(source).path()).fileName() : "zz-no-icon";
        // The empty imgList replaces the screenshots of the sample reply, leaving the picture
        // under test. In the screenshot row the icon keeps the same address, so more than one
        // decode can be counted.
        QJsonObject changes{{"software", package}, {"iconPath", isFile ? "" : source}, {"imgList", QJsonArray()}};
        if (place == "detail screenshot")
            changes.insert("imgList", QJsonArray{source});
        // The page's own icon is emptied and the source moves to the related entry, so that the
        // picture is asked for there alone.
        if (place == "related app") {
            changes.insert("iconPath", "");
            changes.insert("software", "zz-no-icon");
            changes.insert("relatedList", QJsonArray{QJsonObject{{"id", "1002"}, {"iconPath", isFile ? "" : source},
                                                                 {"title", "相关"}, {"descripion", "d"},
                                                                 {"software", package}}});
        }
        // The reply must be in place before refresh asks for it.
        fx.serveDetail(fx.detailReply("1001", changes));
        page->refresh("1001");
        if (place == "detail icon")
            return labelPicture(page, "detailTop_up_icon_label");
        if (place == "detail screenshot")
            return labelPicture(page, "previewImage_label1");
        // The related entries appear only once the reply has been handled, so the label is
        // searched for at each poll, not once as labelPicture does.
        return [page] {
            auto *label = page->findChild<QLabel *>("image_label");
            return label ? centreOf(label->pixmap(Qt::ReturnByValue)) : QColor();
        };
    }
    if (place == "group picture") {
        auto *page = new SwAppTypeAllW;
        widget.reset(page);
        page->resize(900, 700);
        page->show();
        page->loadGroup("1", "装机必备", source);
        return labelPicture(page, "bigImage_label");
    }
    if (place == "task row") {
        auto *row = new TaskManagerListItemInfoForm;
        widget.reset(row);
        row->setInfo(source, "x", "1");
        return labelPicture(row, "taskItemDetailIcon_label");
    }
    if (place == "card icon") {
        auto *card = new HotDetailInfoForm;
        widget.reset(card);
        card->setInfo(source, "x", "y");
        return labelPicture(card, "hotDetailIcon_label");
    }
    if (place == "navigation icon") {
        auto *button = new IconWithPushButtonForm;
        widget.reset(button);
        button->setIconAndText(source, "组");
        QPointer<QLabel> label = button->findChild<QLabel *>("icon_label");
        // Without a pixmap the image is null, and pixelColor gives an invalid colour for a point
        // outside it.
        return [label] { return label ? label->pixmap(Qt::ReturnByValue).toImage().pixelColor(9, 9) : QColor(); };
    }
    auto *carousel = new CarouselImageW;
    widget.reset(carousel);
    carousel->resize(400, 160);
    carousel->addImage("1", bytes);
    carousel->show();
    // The carousel is rendered as a whole and read at (200, 80), the middle of its 400 by 160
    // area.
    return [carousel] { return carousel->grab().toImage().pixelColor(200, 80); };
}

void TestPicturesOffGuiThread::pictureAtTheBudgetArrivesDecodedElsewhere_data()
{
    addPlaces();
}

void TestPicturesOffGuiThread::pictureAtTheBudgetArrivesDecodedElsewhere()
{
    QFETCH(QString, place);
    QFETCH(bool, fromFile);
    const QString source = fromFile ? cacheFile("zz-cached", atBudget) : webAddress(false, "p");
    const Shown shown = showIn(place, source, atBudget);
    // The wait keeps the event loop running, which lets results from other threads reach the
    // widget.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), kColour, 60000);
    // Shows that the probe did see the decode; without this the zero below would also hold if
    // nothing had been counted.
    QVERIFY(PictureProbe::decodesOf(kAtBudget) >= 1);
    QCOMPARE(PictureProbe::guiThreadDecodesOf(kAtBudget), 0);
}

void TestPicturesOffGuiThread::pictureBeyondTheBudgetIsNeverDecoded_data()
{
    addPlaces();
}

void TestPicturesOffGuiThread::pictureBeyondTheBudgetIsNeverDecoded()
{
    QFETCH(QString, place);
    QFETCH(bool, fromFile);
    // Capture starts before the widget loads anything, so an early refusal is not missed.
    LogLines::start();
    const QString source = fromFile ? cacheFile("zz-bomb", bomb) : webAddress(true, "b");
    const Shown shown = showIn(place, source, bomb);
    // Refused by its header: the fetcher or the worker says so.
    const QString refusal = place == "advert carousel" ? QStringLiteral("picture from the server refused")
                                                       : QUrl(source).path();
    // Waiting for the refusal comes first: the checks below would also hold while the picture was
    // still on its way. The carousel gets bytes without an address, so its refusal is known by a
    // fixed text instead of a path.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines::contain(refusal) && LogLines::contain("refused"), 60000);
    QVERIFY(shown() != kColour);
    QCOMPARE(PictureProbe::decodesOf(kBomb), 0);
}

void TestPicturesOffGuiThread::customGroupIconIsCheckedElsewhere()
{
    QTemporaryDir dir;
    const QString at = dir.path() + "/at/icon.png";
    const QString beyond = dir.path() + "/beyond/icon.png";
    CustomIconDownloader downloader;
    QSignalSpy finished(&downloader, &CustomIconDownloader::finished);
    // The three lists run in parallel: address, target file and name. The test does not create the
    // target directories.
    downloader.start({webAddress(false, "g"), webAddress(true, "g")}, {at, beyond}, {"甲", "乙"});
    QVERIFY(finished.wait(60000));
    QVERIFY(QFileInfo(at).isFile());
    // A refused picture must leave no file behind, while the one at the budget is saved in the
    // same run.
    QVERIFY(!QFileInfo(beyond).exists());
    QVERIFY(PictureProbe::decodesOf(kAtBudget) >= 1);
    QCOMPARE(PictureProbe::guiThreadDecodesOf(kAtBudget), 0);
    QCOMPARE(PictureProbe::decodesOf(kBomb), 0);
}

// The page with its icon, two screenshots and a related app's icon, all
// decoded off the GUI thread.
void TestPicturesOffGuiThread::detailPageScreenshot()
{
    ZZ_SKIP_UNLESS_X11();
    auto *page = new SwAppDetailW;
    widget.reset(page);
    page->resize(1000, 900);
    page->show();
    const QJsonObject reply = fx.detailReply("1001");
    fx.serveDetail(reply);
    page->refresh("1001");
    const QJsonArray pictures = reply.value("result").toObject().value("imgList").toArray();
    // The loop below waits for two preview labels, so the sample reply needs at least two
    // screenshots.
    QVERIFY(pictures.size() >= 2);
    for (const char *name : {"previewImage_label1", "previewImage_label2", "detailTop_up_icon_label"}) {
        QLabel *label = page->findChild<QLabel *>(name);
        QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page->findChildren<QLabel *>("image_label").isEmpty(), 60000);
    WidgetShots::save(page, "detail-pictures");
    // The check covers decodes of this one size only.
    QCOMPARE(PictureProbe::guiThreadDecodesOf(QSize(480, 300)), 0);
}

ZZ_WIDGETS_TEST_MAIN(TestPicturesOffGuiThread)
#include "TestPicturesOffGuiThread.moc"
