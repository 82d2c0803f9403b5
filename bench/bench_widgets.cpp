// Figures of the store widgets, offscreen, with the application style sheet:
// building, filling, laying out and painting N app cards; one task change
// reaching 500 live cards; one carousel frame with two 1140x450 pictures.
// Goals: 20/100/500 cards at most 80 ms, 250 ms and 1.0 s; a change of none
// of the cards' packages at most 50 us with no layout pass and no repaint in
// any card; a progress report repainting only its owner's ring; a carousel
// frame at most 4 ms.
#include "bench/benchsession.h"
#include "bench/benchsupport.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/carouselimagew.h"
#include "client/widgets/hotappform.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <cstdio>
#include <memory>

namespace {

// Counts paint events and layout passes per widget.
class EventCounter : public QObject
{
public:
    QSet<QWidget *> painted;
    int layouts = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted.insert(static_cast<QWidget *>(o));
        else if (e->type() == QEvent::LayoutRequest)
            ++layouts;
        return false;
    }
};

std::unique_ptr<QWidget> buildPage(int n)
{
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("page"));
    auto *grid = new QGridLayout(page.get());
    grid->setSpacing(0);
    for (int i = 0; i < n; ++i) {
        auto *card = new HotAppForm(page.get());
        card->setInfo(g_defaultIcon, QStringLiteral("应用 %1").arg(i), QStringLiteral("一行简介，说明这个应用能做什么"),
                      i % 11, 1, 1024 * i, QStringLiteral("zz-bench-%1").arg(i), QString::number(i), -1, 0,
                      QString());
        grid->addWidget(card, i / 2, i % 2);
    }
    return page;
}

// Median of five runs. Each page is torn down outside the timing: that is
// not the figure, and tearing down thousands of widgets at once is costly in
// Qt itself (each removes its posted events).
double cardsMs(int n)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> page = buildPage(n);
        page->adjustSize();
        page->layout()->activate();
        QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
        page->render(&image);
        times.push_back(timer.nsecsElapsed() / 1e6);
        page.reset();
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QByteArray picture(const QColor &colour)
{
    QImage image(1140, 450, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(100, 100, 300, 200, Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The task manager without a package script or a bus.
    QTemporaryDir root;
    qputenv("ZUZUZOZO_ROOT", root.path().toLocal8Bit());
    qputenv("ZUZUZOZO_APP_DIR", (root.path() + QStringLiteral("/app")).toLocal8Bit());
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    initShellResources();
    app.setStyleSheet(shellStyleSheet());
    TaskManager *tm = TaskManager::instance();

    buildPage(10); // warm caches
    for (int n : {20, 100, 500})
        std::printf("%d app cards built, filled, laid out and painted: %.1f ms\n", n, cardsMs(n));

    std::unique_ptr<QWidget> page = buildPage(500);
    page->show();
    QApplication::processEvents();
    EventCounter counter;
    const QList<HotAppForm *> cards = page->findChildren<HotAppForm *>();
    for (HotAppForm *card : cards) {
        card->installEventFilter(&counter);
        for (QWidget *w : card->findChildren<QWidget *>())
            w->installEventFilter(&counter);
    }
    const int runs = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
        emit tm->dataChanged(QStringLiteral("zz-not-on-the-page"), 2, i % 100, 1000);
    const double perChange = t.nsecsElapsed() / 1e3 / runs;
    QApplication::processEvents();
    std::printf("one dataChanged of another package, 500 live cards: %.2f us; cards repainted %d, "
                "layout passes %d\n",
                perChange, counter.painted.size(), counter.layouts);

    emit tm->dataChanged(QStringLiteral("zz-bench-7"), 2, 10, 1000);
    QApplication::processEvents();
    for (HotAppForm *card : cards) {
        if (card->appInfo().pkgName != QLatin1String("zz-bench-7"))
            continue;
        for (QWidget *w : card->actionArea()->findChildren<QWidget *>())
            w->installEventFilter(&counter);
    }
    counter.painted.clear();
    counter.layouts = 0;
    emit tm->dataChanged(QStringLiteral("zz-bench-7"), 2, 55, 1000);
    QApplication::processEvents();
    QStringList repainted;
    for (QWidget *w : qAsConst(counter.painted))
        repainted << w->objectName();
    int otherCards = 0;
    for (QWidget *w : qAsConst(counter.painted)) {
        QWidget *card = w;
        while (card && !qobject_cast<HotAppForm *>(card))
            card = card->parentWidget();
        if (card && static_cast<HotAppForm *>(card)->appInfo().pkgName != QLatin1String("zz-bench-7"))
            ++otherCards;
    }
    std::printf("a progress report: widgets repainted %d (%s), in other cards %d, layout passes %d\n",
                counter.painted.size(), qPrintable(repainted.join(QLatin1Char(' '))), otherCards, counter.layouts);
    page.reset();

    CarouselImageW carousel;
    carousel.resize(1140, 450);
    carousel.addImage(QStringLiteral("1"), picture(Qt::darkBlue));
    carousel.addImage(QStringLiteral("2"), picture(Qt::darkGreen));
    carousel.moveBy(1);
    QImage frame(carousel.size(), QImage::Format_ARGB32_Premultiplied);
    carousel.render(&frame); // decodes once
    const double frameMs = Bench::medianMs(50, [&] {
        carousel.onImageValueChanged(QVariant(-300));
        carousel.render(&frame);
    });
    std::printf("one carousel frame with two 1140x450 pictures: %.2f ms\n", frameMs);
    return 0;
}
