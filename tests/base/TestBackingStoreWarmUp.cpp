// The window's backing store warm-up under a real X server and window
// manager: the store's pages are mapped before the window's first paint, and
// that paint still draws the whole window, as the widget renders it.

#include "client/base/backingstorewarmup.h"
#include "tests/support/xdisplay.h"

#include <QBackingStore>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

// A window whose every pixel its own paint sets: a gradient and a line of
// text, so that an area the first paint skipped shows.
class PatternWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(0x20, 0x60, 0xC0));
        gradient.setColorAt(1, QColor(0xF0, 0xC0, 0x40));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("热门推荐 装机必备"));
    }
};

// Pages of the window's store that are in memory now.
int residentStorePages(QWidget *window, int *pages)
{
    const auto *image = static_cast<const QImage *>(window->backingStore()->paintDevice());
    const long pageSize = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<quintptr>(image->constBits()) & ~quintptr(pageSize - 1);
    const auto end = reinterpret_cast<quintptr>(image->constBits()) + quintptr(image->sizeInBytes());
    *pages = int((end - start + pageSize - 1) / pageSize);
    std::vector<unsigned char> resident(size_t(*pages), 0);
    if (mincore(reinterpret_cast<void *>(start), end - start, resident.data()) != 0)
        return -1;
    int count = 0;
    for (unsigned char page : resident)
        count += page & 1;
    return count;
}

} // namespace

class TestBackingStoreWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void storeIsMappedBeforeTheFirstPaint();
};

void TestBackingStoreWarmUp::storeIsMappedBeforeTheFirstPaint()
{
    PatternWindow window;
    window.resize(900, 640);
    window.show();
    {
        BackingStoreWarmUp warmUp(&window);
        warmUp.finish();
        QCOMPARE(window.paints, 0); // nothing has painted yet: the event loop has not run
        // The store is sized to the window before its first paint.
        const QPaintDevice *store = window.backingStore()->paintDevice();
        QVERIFY(store && store->devType() == QInternal::Image);
        QCOMPARE(static_cast<const QImage *>(store)->size(), QSize(900, 640));
        int pages = 0;
        const int resident = residentStorePages(&window, &pages);
        QVERIFY2(resident == pages, qPrintable(QStringLiteral("%1 of the store's %2 pages are mapped")
                                                   .arg(resident).arg(pages)));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&window, ZzWaitBounds::kMinimumMs));
    QTRY_VERIFY(window.paints > 0);
    // What the X server shows of the window is the whole of its paint.
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto shown = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), drawn, ZzWaitBounds::kMinimumMs);
}

ZZ_QTEST_X11_MAIN(TestBackingStoreWarmUp, 1280, 800, true)
#include "TestBackingStoreWarmUp.moc"
