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

QImage renderRing(float percent)
{
    RingProcessButton ring;
    ring.setFixedSize(22, 22);
    ring.setProgress(percent);
    // Four times larger, so that every probe lands well inside the ring.
    QImage image(88, 88, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(4, 4);
    ring.render(&painter);
    return image;
}

} // namespace

class TestRingProcessButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ringShowsProgressClockwiseFromThree_data();
    void ringShowsProgressClockwiseFromThree();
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
