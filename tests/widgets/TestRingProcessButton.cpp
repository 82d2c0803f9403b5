// The progress ring: which part of the ring is blue at 0, 25 and 100 %.
#include "client/widgets/ringprocessbutton.h"
#include "tests/widgets/widgetshots.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>
#include <QtTest>

namespace {

// Colour of the ring at `degrees`, counted counter-clockwise from three
// o'clock, halfway between the inner disc and the outer edge.
QColor ringAt(const QImage &image, double degrees)
{
    const double r = qDegreesToRadians(degrees);
    const double scale = image.width() / 22.0;
    const QPointF p(11.5 + 10.0 * qCos(r), 11.5 - 10.0 * qSin(r));
    return image.pixelColor(int(p.x() * scale), int(p.y() * scale));
}

bool isBlue(const QColor &c)
{
    return c.blue() > c.red() + 80;
}

bool isGrey(const QColor &c)
{
    return qAbs(c.red() - c.blue()) < 24 && c.red() > 160;
}

QImage renderRing(float percent, int size = 22)
{
    RingProcessButton ring;
    ring.setFixedSize(size, size);
    ring.setProgress(percent);
    // On a white page, as in the task window.
    QPalette white = ring.palette();
    white.setColor(QPalette::Window, Qt::white);
    ring.setPalette(white);
    // Four times larger, so that every probe lands well inside the ring.
    QImage image(4 * size, 4 * size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(4, 4);
    ring.render(&painter);
    return image;
}

bool isWhite(const QColor &c)
{
    return c.red() > 250 && c.green() > 250 && c.blue() > 250;
}

// Along the middle line of the image (across or down), from the start and
// from the end: the white before the ring and the ring's width.
QList<int> edgeAndRing(const QImage &image, bool across, bool fromEnd)
{
    const int n = image.width();
    auto at = [&](int i) {
        const int k = fromEnd ? n - 1 - i : i;
        return across ? image.pixelColor(k, n / 2) : image.pixelColor(n / 2, k);
    };
    int i = 0;
    while (i < n / 2 && isWhite(at(i)))
        ++i;
    const int edge = i;
    while (i < n / 2 && !isWhite(at(i)))
        ++i;
    return {edge, i - edge};
}

} // namespace

class TestRingProcessButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ringShowsProgressClockwiseFromThree_data();
    void ringShowsProgressClockwiseFromThree();
    void ringIsEvenInTheMiddle_data();
    void ringIsEvenInTheMiddle();
    void screenshots();
};

void TestRingProcessButton::initTestCase()
{
    WidgetShots::init();
}

void TestRingProcessButton::ringShowsProgressClockwiseFromThree_data()
{
    QTest::addColumn<float>("percent");
    QTest::addColumn<QList<double>>("blueAt");
    QTest::addColumn<QList<double>>("greyAt");
    const QList<double> all{80, 135, 225, 300, 340};
    QTest::newRow("0 %") << 0.f << QList<double>() << all;
    QTest::newRow("25 %") << 25.f << QList<double>{300, 340} << QList<double>{20, 80, 135, 225, 250};
    QTest::newRow("100 %") << 100.f << all << QList<double>();
}

void TestRingProcessButton::ringShowsProgressClockwiseFromThree()
{
    QFETCH(float, percent);
    QFETCH(QList<double>, blueAt);
    QFETCH(QList<double>, greyAt);
    const QImage image = renderRing(percent);
    for (double a : blueAt)
        QVERIFY2(isBlue(ringAt(image, a)), qPrintable(QString("%1° %2").arg(a).arg(ringAt(image, a).name())));
    for (double a : greyAt)
        QVERIFY2(isGrey(ringAt(image, a)), qPrintable(QString("%1° %2").arg(a).arg(ringAt(image, a).name())));
}

void TestRingProcessButton::ringIsEvenInTheMiddle_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("22 pixels") << 22;
    QTest::newRow("24 pixels, as a bordered style sheet makes it") << 24;
}

// Left and right, top and bottom: the same white margin and the same ring
// width (in quarter pixels, the ring drawn four times larger), so that no
// side looks cut off.
void TestRingProcessButton::ringIsEvenInTheMiddle()
{
    QFETCH(int, size);
    const QImage image = renderRing(0, size);
    for (bool across : {true, false}) {
        const QList<int> start = edgeAndRing(image, across, false);
        const QList<int> end = edgeAndRing(image, across, true);
        QVERIFY2(qAbs(start[0] - end[0]) <= 1 && qAbs(start[1] - end[1]) <= 1,
                 qPrintable(QStringLiteral("%1: margin %2 and %3, ring %4 and %5")
                                .arg(across ? "across" : "down")
                                .arg(start[0]).arg(end[0]).arg(start[1]).arg(end[1])));
        QVERIFY(start[1] >= 6); // 2 pixels, less the smoothed edges
    }
}

void TestRingProcessButton::screenshots()
{
    ZZ_SKIP_UNLESS_X11();
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    for (float p : {0.f, 25.f, 100.f}) {
        auto *ring = new RingProcessButton(&row);
        ring->setStyleSheet("QPushButton{min-width:22px;max-width:22px;min-height:22px;max-height:22px;"
                            "background: #FFFFFF;border:1px solid #F0F0F0;border-radius: 11px;}");
        ring->setIcon(p < 100 ? ":/image/new_download_pause-icon.png" : ":/image/new_download_continue-icon.png");
        ring->setProgress(p);
        layout->addWidget(ring);
    }
    row.setStyleSheet("background: #FFFFFF;");
    WidgetShots::save(&row, "rings-0-25-100", 6);
}

ZZ_WIDGETS_TEST_MAIN(TestRingProcessButton)
#include "TestRingProcessButton.moc"
