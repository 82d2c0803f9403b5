// Ends its application while a slow picture decodes on the picture worker:
// a PNG, a JPEG of many scans ("jpeg"), or a JPEG whose few bytes are all
// read at once and which then takes its decoder long ("jpeg-read-at-once").
// The end begins once the decode has worked 10 ms of processor time: past
// its first reads, far from its end. Prints "cut" when the
// decode reported that the application's end cut it short before the end
// was over, "not cut" when it did not (it decoded its picture, or was still
// running when the end gave up waiting for it).
#include "client/pictures/picturebudget.h"
#include "client/pictures/picturedecodewatch.h"
#include "tests/support/craftedpictures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

const qint64 kWorkBeforeTheEndNs = 10 * 1000 * 1000;

std::atomic<bool> g_started{false};
clockid_t g_decoderClock;
qint64 g_decoderStartNs = 0;
std::atomic<bool> g_cut{false};

qint64 cpuNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void started(const QSize &)
{
    pthread_getcpuclockid(pthread_self(), &g_decoderClock);
    g_decoderStartNs = cpuNs(g_decoderClock);
    g_started = true;
}

// Until the decode has worked a little, or (should it end sooner) a while.
void waitForTheDecodeToWork()
{
    QElapsedTimer waited;
    waited.start();
    while (!g_started && waited.elapsed() < 60000)
        QThread::msleep(1);
    while (g_started && cpuNs(g_decoderClock) - g_decoderStartNs < kWorkBeforeTheEndNs && waited.elapsed() < 60000)
        QThread::msleep(1);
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
    // Once on this thread first: the readers and their plugins are loaded
    // before the decode the end meets, which starts on its data at once.
    if (PictureBudget::decode(bytes).isNull())
        return 1;
    qInstallMessageHandler(onMessage);
    PictureBudget::watchDecodes(started);
    PictureBudget::decodeLater(bytes, QSize(), app.get(), [](const QImage &) {});
    waitForTheDecodeToWork();
    app.reset();
    std::printf("%s\n", g_cut ? "cut" : "not cut");
    return 0;
}
