// The advert carousel: index wrapping, which picture is in view after every
// kind of step, and which clicks report an app id.
#include "client/widgets/carouselimagew.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray png(const QColor &colour)
{
    return WidgetTestKit::picture(1140, 450, colour);
}

const QList<QColor> kColours{Qt::red, Qt::green, Qt::blue};

// The colour in the middle of what is on screen.
QColor inView(CarouselImageW &c)
{
    return c.grab().toImage().pixelColor(c.width() / 2, c.height() / 2);
}

// A banner of 1140x450 with a round black disc of 200 pixels in its middle.
QByteArray bannerWithDisc()
{
    QImage image(1140, 450, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(570, 225), 100, 100);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The bounding box of the dark pixels of what is on screen.
QRect darkArea(CarouselImageW &c)
{
    const QImage shown = c.grab().toImage();
    QRect box;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(shown.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

void fill(CarouselImageW &c, int count, const QStringList &ids = {"1", "2", "3"})
{
    for (int i = 0; i < count; ++i)
        c.addImage(ids.value(i), png(kColours.at(i)));
}

} // namespace

class TestCarouselImageW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wrapping_data();
    void wrapping();
    void stepsShowTheCurrentPicture();
    void autoAdvanceSlidesToTheNext();
    void onePictureStaysPut();
    void clicks();
    void keepsProportions_data();
    void keepsProportions();
    void screenshot();
};

void TestCarouselImageW::initTestCase()
{
    WidgetShots::init();
}

void TestCarouselImageW::wrapping_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("index");
    QTest::newRow("right from the last") << 3 << QList<int>{1, 1, 1} << 0;
    QTest::newRow("left from the first") << 3 << QList<int>{-1} << 2;
    QTest::newRow("left twice") << 3 << QList<int>{-1, -1} << 1;
    QTest::newRow("none yet") << 0 << QList<int>{1, 1} << 2;
}

void TestCarouselImageW::wrapping()
{
    QFETCH(int, pictures);
    QFETCH(QList<int>, steps);
    QFETCH(int, index);
    CarouselImageW c;
    c.resize(400, 160);
    fill(c, pictures);
    for (int s : steps)
        c.moveBy(s);
    QCOMPARE(c.currentIndex(), index);
}

void TestCarouselImageW::stepsShowTheCurrentPicture()
{
    CarouselImageW c;
    c.resize(400, 160);
    c.show();
    // Pictures arriving one by one, each followed by a step of 0; two
    // steps before any picture wrap once the first arrives.
    c.moveBy(1);
    c.moveBy(1);
    c.addImage("1", png(Qt::red));
    c.moveBy(0);
    QCOMPARE(c.currentIndex(), 0);
    QTRY_COMPARE(inView(c), QColor(Qt::red));
    c.addImage("2", png(Qt::green));
    c.moveBy(0);
    c.addImage("3", png(Qt::blue));
    c.moveBy(0);
    QTRY_COMPARE(inView(c), QColor(Qt::red));
    const QList<QPair<int, int>> steps{{1, 1}, {1, 2}, {-1, 1}, {-1, 0}, {-1, 2}, {1, 0}, {0, 0}};
    for (const auto &s : steps) {
        c.moveBy(s.first);
        QCOMPARE(c.currentIndex(), s.second);
        QTRY_COMPARE(inView(c), kColours.at(s.second));
    }
}

void TestCarouselImageW::autoAdvanceSlidesToTheNext()
{
    CarouselImageW c;
    c.resize(400, 160);
    fill(c, 3);
    c.show();
    c.moveBy(-1); // a backward step before: the slide runs the other way
    QCOMPARE(c.currentIndex(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(c.currentIndex(), 0, 60000);
    // Mid-slide both pictures share the view; at the end the new one fills it.
    QTRY_COMPARE_WITH_TIMEOUT(inView(c), QColor(Qt::red), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(c.grab().toImage().pixelColor(5, 80), QColor(Qt::red), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(c.grab().toImage().pixelColor(395, 80), QColor(Qt::red), 60000);
}

void TestCarouselImageW::onePictureStaysPut()
{
    CarouselImageW c;
    c.resize(400, 160);
    fill(c, 1);
    c.show();
    c.moveBy(1);
    QCOMPARE(c.currentIndex(), 0);
    QTRY_COMPARE(c.grab().toImage().pixelColor(5, 80), QColor(Qt::red));
    QElapsedTimer t;
    t.start();
    // Two auto-advances later the one picture is still in place.
    while (t.elapsed() < 5600) {
        QTest::qWait(100);
        QCOMPARE(c.currentIndex(), 0);
        QCOMPARE(c.grab().toImage().pixelColor(5, 80), QColor(Qt::red));
    }
}

void TestCarouselImageW::clicks()
{
    CarouselImageW c;
    c.resize(400, 160);
    fill(c, 3, {"11", QString(), "33"});
    c.moveBy(0);
    QSignalSpy clicked(&c, &CarouselImageW::clicked);
    QTest::mouseClick(&c, Qt::LeftButton);
    QTest::mouseClick(&c, Qt::RightButton);
    c.moveBy(1); // the picture without an id
    QTest::mouseClick(&c, Qt::LeftButton);
    c.moveBy(1);
    QTest::mouseClick(&c, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("11"));
    QCOMPARE(clicked.at(1).at(0).toString(), QStringLiteral("33"));
}

void TestCarouselImageW::keepsProportions_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("diameter"); // the picture scaled to cover the area
    QTest::newRow("as drawn") << QSize(1140, 450) << 200;
    QTest::newRow("wide, as maximised") << QSize(1600, 300) << 281;
    QTest::newRow("narrow") << QSize(500, 400) << 178;
}

// The picture covers the area without distortion: a disc stays round and
// centred, whatever the carousel's proportions.
void TestCarouselImageW::keepsProportions()
{
    QFETCH(QSize, size);
    QFETCH(int, diameter);
    CarouselImageW c;
    c.resize(size);
    c.addImage("1", bannerWithDisc());
    c.moveBy(0);
    c.show();
    QTRY_VERIFY(!darkArea(c).isEmpty()); // decoded off this thread
    const QRect disc = darkArea(c);
    const QString seen = QStringLiteral("%1x%2 at %3,%4").arg(disc.width()).arg(disc.height()).arg(disc.x()).arg(disc.y());
    QVERIFY2(qAbs(disc.width() - disc.height()) <= 2, qPrintable(seen));
    QVERIFY2(qAbs(disc.width() - diameter) <= 3, qPrintable(seen));
    QVERIFY2((disc.center() - QRect(QPoint(0, 0), size).center()).manhattanLength() <= 3, qPrintable(seen));
    // The whole area is covered: white reaches every edge.
    const QImage shown = c.grab().toImage();
    for (const QPoint &p : {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)})
        QCOMPARE(shown.pixelColor(p), QColor(Qt::white));
}

void TestCarouselImageW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    // The sample store's adverts, as the home page receives them.
    TestEnv::TempRoot root;
    SampleServer server;
    QVERIFY(server.start(120000));
    QByteArray body;
    QCOMPARE(server.request("GET", "/VAM_DudoDavuDevozu/software/advertise/queryAllList", &body), 200);
    const QJsonArray ads = QJsonDocument::fromJson(body).object().value("result").toArray();
    QVERIFY(ads.size() >= 2);
    CarouselImageW c;
    c.resize(760, 300);
    for (const QJsonValue &ad : ads) {
        QByteArray picture;
        QCOMPARE(server.request("GET", QUrl(ad.toObject().value("img").toString()).path(), &picture), 200);
        c.addImage(ad.toObject().value("softwareId").toVariant().toString(), picture);
        c.moveBy(0);
    }
    c.moveBy(1);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QColor blank = inView(c);
    QTRY_VERIFY(inView(c) != blank); // decoded off this thread
    WidgetShots::save(&c, "carousel");
}

ZZ_WIDGETS_TEST_MAIN(TestCarouselImageW)
#include "TestCarouselImageW.moc"
