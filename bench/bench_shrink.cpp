// Screenshot-like JPEG and PNG pictures shrunk to the card and detail fits:
// the store's decode beside QImageReader and Qt's smooth scaling, each as
// PSNR against the exact area average of the full picture and as thread CPU
// time. With `--crops DIR` it also saves enlarged crops of both beside the
// exact average.
#include "bench/benchfailure.h"
#include "client/pictures/picturebudget.h"
#include "tests/support/shrinkquality.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>
#include <vector>

namespace {

// Odd, so that the median is a run that took place: index 9 / 2 = 4 is the fifth of the nine
// sorted times.
const int kRuns = 9;

// Counts the calling thread alone, so a difference means something only when both readings come
// from one thread, and work handed to other threads is missing from it.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// PNG is lossless, so there `quality` changes only how hard the data is compressed; for JPEG it
// changes the pixels too.
QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Bench::require(image.save(&buffer, format, quality), QStringLiteral("%1 does not encode").arg(format));
    return bytes;
}

struct Shrunk
{
    QImage image;
    double cpuMs = 0; // the median of kRuns
};

// Must run on the thread that does the work, since threadCpuMs() reads that thread's clock. The
// image kept is the last run's.
template<typename F>
Shrunk timed(F &&shrink)
{
    Shrunk result;
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const double start = threadCpuMs();
        // Freeing the previous run's image falls inside the timed span as well, for both decoders
        // alike.
        result.image = shrink();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    result.cpuMs = times[times.size() / 2];
    return result;
}

Shrunk ours(const QByteArray &bytes, const QSize &fit)
{
    return timed([&] { return PictureBudget::decode(bytes, fit); });
}

// Qt's reader and smooth scaling, on one thread of Qt's pool, where the
// scaling is not split among more threads.
Shrunk qts(const QByteArray &bytes, const char *format, const QSize &fit)
{
    // timed() is called inside the task, not around it, so that the clock read is the pool
    // thread's; around it, the waiting thread would show almost no CPU time.
    std::packaged_task<Shrunk()> task([&] {
        return timed([&] {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer, format);
            const QImage full = reader.read();
            // The inner scaled() works out the target size: 1920x1080 becomes 240x135 in the card
            // fit (bound by height) and 300x168 in the detail fit (bound by width, 168.75 cut
            // down). The image then takes exactly that size.
            return full.scaled(full.size().scaled(fit, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
        });
    });
    std::future<Shrunk> done = task.get_future();
    QThreadPool::globalInstance()->start([&task] { task(); });
    return done.get();
}

// `channels` holds four doubles per pixel, row by row, in the order blue, green, red and one that
// is not read. At width 240, pixel (5, 2) starts at (2 * 240 + 5) * 4 = 1940.
QImage rounded(const std::vector<double> &channels, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double *c = &channels[(size_t(y) * size.width() + x) * 4];
            image.setPixel(x, y, qRgb(qRound(c[2]), qRound(c[1]), qRound(c[0])));
        }
    }
    return image;
}

// The top left of the exact average, of ours and of Qt's, side by side and
// enlarged six times.
void saveCrops(const QString &path, const QImage &exact, const QImage &ourImage, const QImage &qtImage)
{
    const QRect crop(0, 0, 90, 60);
    const int zoom = 6;
    QImage sheet(crop.width() * zoom * 3 + 8, crop.height() * zoom, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    int x = 0;
    // The pictures start at x = 0, 544 and 1088, leaving black gaps of 4 pixels. Without a
    // smoothing hint the painter repeats pixels, so each shows as a 6x6 block.
    for (const QImage &image : {exact, ourImage, qtImage}) {
        p.drawImage(QRect(x, 0, crop.width() * zoom, crop.height() * zoom), image.copy(crop));
        x += crop.width() * zoom + 4;
    }
    Bench::require(sheet.save(path), QStringLiteral("cannot write %1").arg(path));
}

int runBench(const QString &cropDir)
{
    const struct
    {
        const char *name;
        QSize fit;
    } fits[] = {{"card", QSize(248, 135)}, {"detail", QSize(300, 238)}};
    std::printf("%-6s %-10s %-7s %-8s  %9s %9s  %9s %9s %6s\n", "format", "picture", "fit", "shrunk", "ours dB",
                "Qt dB", "ours ms", "Qt ms", "ratio");
    for (const char *format : {"JPEG", "PNG"}) {
        for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
            const QImage picture = ShrinkQuality::screenshot(size);
            const QByteArray bytes = encoded(picture, format, 90);
            // The reference is averaged from the decoded picture, not the original, so JPEG's own
            // loss is not charged to either shrink.
            const QImage full = QImage::fromData(bytes);
            Bench::require(full.size() == size, QStringLiteral("the %1 does not decode").arg(format));
            for (const auto &fit : fits) {
                const Shrunk our = ours(bytes, fit.fit);
                const Shrunk qt = qts(bytes, format, fit.fit);
                // Both are compared with a single exact average made at our size, so the sizes
                // must agree.
                Bench::require(!our.image.isNull() && our.image.size() == qt.image.size(),
                               QStringLiteral("the two shrink %1 %2x%3 to different sizes")
                                   .arg(format).arg(size.width()).arg(size.height()));
                const std::vector<double> exact = ShrinkQuality::areaAverage(full, our.image.size());
                std::printf("%-6s %4dx%-5d %-7s %3dx%-4d  %9.1f %9.1f  %9.1f %9.1f %6.2f\n", format, size.width(),
                            size.height(), fit.name, our.image.width(), our.image.height(),
                            ShrinkQuality::psnr(our.image, exact), ShrinkQuality::psnr(qt.image, exact), our.cpuMs,
                            qt.cpuMs, our.cpuMs / qt.cpuMs);
                std::fflush(stdout);
                if (!cropDir.isEmpty())
                    saveCrops(QStringLiteral("%1/%2-%3-%4.png").arg(cropDir, format).arg(size.height()).arg(fit.name),
                              rounded(exact, our.image.size()), our.image, qt.image);
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QGuiApplication is constructed, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int crops = args.indexOf(QStringLiteral("--crops"));
    // Without a directory after `--crops` the string stays empty and no crops are saved.
    const QString cropDir = crops > 0 && crops + 1 < args.size() ? args.at(crops + 1) : QString();
    if (!cropDir.isEmpty())
        QDir().mkpath(cropDir);
    const int status = Bench::run([&] { return runBench(cropDir); });
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
