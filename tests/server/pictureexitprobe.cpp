// Decodes a slow picture (a PNG, or with the argument "jpeg" a JPEG) once on
// this thread, then asks for it again on the picture worker and ends the
// application while it decodes. Prints the milliseconds of the first decode
// and of the end of the application.
#include "client/server/picturebudget.h"
#include "client/server/picturedecodewatch.h"
#include "tests/support/craftedpictures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic<int> g_decodesStarted{0};

void started(const QSize &)
{
    ++g_decodesStarted;
}

// Slow for its size and within the budget: every block of it coded in full,
// in the most scans taken, each one more pass over the whole picture.
QByteArray slowJpeg()
{
    QImage image(2048, 2048, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    const QByteArray progressive = CraftedPictures::jpeg(image, true);
    return CraftedPictures::withRepeatedScan(progressive, PictureBudget::kMaxJpegScans
                                                              - CraftedPictures::scanCount(progressive));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    const QByteArray bytes = app->arguments().value(1) == QLatin1String("jpeg") ? slowJpeg()
                                                                              : CraftedPictures::flatPng(4096, 4096);
    PictureBudget::watchDecodes(started);
    QElapsedTimer timer;
    timer.start();
    if (PictureBudget::decode(bytes, QSize(64, 64)).isNull())
        return 1;
    const qint64 decodeMs = timer.elapsed();
    PictureBudget::decodeLater(bytes, QSize(64, 64), app.get(), [](const QImage &) {});
    while (g_decodesStarted < 2)
        QThread::msleep(1);
    QThread::msleep(decodeMs / 4);
    timer.restart();
    app.reset();
    std::printf("%lld %lld\n", decodeMs, timer.elapsed());
    return 0;
}
