// Ends its application while a slow picture decodes on the picture worker:
// a PNG, a JPEG of many scans ("jpeg"), or a JPEG whose few bytes are all
// read at once and which then takes its decoder long ("jpeg-read-at-once").
// The end begins as soon as the decode has started. Prints "cut" when the
// decode reported that the application's end cut it short before the end
// was over, "not cut" when it did not (it decoded its picture, or was still
// running when the end gave up waiting for it).
#include "client/server/picturebudget.h"
#include "client/server/picturedecodewatch.h"
#include "tests/support/craftedpictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_cut{false};

void started(const QSize &)
{
    g_started = true;
}

void onMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("dropped: the application ends")))
        g_cut = true;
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

QByteArray picture(const QString &kind)
{
    if (kind == QLatin1String("jpeg"))
        return slowJpeg();
    if (kind == QLatin1String("jpeg-read-at-once")) // a hundred bytes, decoded row by row
        return CraftedPictures::jpegOfOneScan(4, 4, 4096, false, true);
    return CraftedPictures::flatPng(4096, 4096);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    const QByteArray bytes = picture(app->arguments().value(1));
    qInstallMessageHandler(onMessage);
    PictureBudget::watchDecodes(started);
    PictureBudget::decodeLater(bytes, QSize(), app.get(), [](const QImage &) {});
    while (!g_started)
        QThread::msleep(1);
    app.reset();
    std::printf("%s\n", g_cut ? "cut" : "not cut");
    return 0;
}
