// Peak RSS and the longest GUI-thread stall while the store server serves a
// picture bomb for every picture, and while it answers a page list with
// 100,000 records (and with the largest reply the client still reads).
// Then the real client pril-zuzuzozo on a private display, started once
// plain, once with every picture at the budget and once with every picture
// a bomb: its peak against its own plain start, and what its picture cache
// holds after one home page.
// Crafted pictures decoded at the app-card size (an icon file around a large
// PNG, a progressive JPEG of 10,000 scans, a PNG with 4 GiB of compressed
// zeros after its rows, a large progressive JPEG) beside ordinary pictures of
// the same declared size: memory above idle and time. Then how long the real
// client takes to end once its window is closed, plain and while every
// picture it shows is slow to decode.
#include "bench/benchsession.h"
#include "client/server/httpconn.h"
#include "client/pictures/picturebudget.h"
#include "client/server/net/picturecache.h"
#include "client/server/net/qtnetworkbackend.h"
#include "client/server/webimage.h"
#include "tests/support/craftedpictures.h"
#include "tests/support/processmeter.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <QRandomGenerator>

#include <malloc.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kPageList = QStringLiteral("/VAM_DudoDavuDevozu/software/queryPageListByCategoryId");

// Runs the event loop until `done` holds (checked as events arrive).
void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

void print(const char *what, qint64 idleKb, const StallMeter &stall)
{
    std::printf("%-44s peak RSS %6lld kB (%.2fx idle), longest GUI-thread stall %4lld ms, %4lld ms of it working\n",
                what, ProcessMeter::peakRssKb(), double(ProcessMeter::peakRssKb()) / idleKb,
                stall.longestMs(), stall.longestCpuMs());
}

// Memory the bench itself used (a reply body it built) goes back to the
// system before the next measurement starts.
void measureFromHere()
{
    malloc_trim(0);
    ProcessMeter::resetPeakRss();
}

// Twenty pictures fetched at once from `dir`; whatever arrives is decoded
// off this thread as a card icon would be.
void twentyPictures(SampleServer &server, qint64 idleKb, const char *what, const QString &dir)
{
    measureFromHere();
    StallMeter stall;
    stall.start();
    WebImage fetcher;
    int ended = 0;
    QObject::connect(&fetcher, &WebImage::sigFailed, [&] { ++ended; });
    QObject::connect(&fetcher, &WebImage::sigFinished, [&](const QString &, const QByteArray &bytes) {
        PictureBudget::decodeLater(bytes, QSize(64, 64), &fetcher, [&](const QImage &) { ++ended; });
    });
    for (int i = 0; i < 20; ++i)
        fetcher.get(server.baseUrl() + QStringLiteral("/images/%1/%2.png").arg(dir).arg(i));
    runUntil([&] { return ended == 20; });
    print(what, idleKb, stall);
}

void pictureBomb(SampleServer &server, qint64 idleKb)
{
    server.setFault(QStringLiteral("/images/bomb/*"), QStringLiteral("picturebomb"));
    twentyPictures(server, idleKb, "picture bomb (20 pictures of 20000x20000)", QStringLiteral("bomb"));
}

// Pictures right at the budget decode in full, each taking long.
void picturesAtTheBudget(SampleServer &server, qint64 idleKb)
{
    QByteArray png;
    {
        QImage picture(4096, 4096, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x80, 0xC0));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    server.setFaultBody(QStringLiteral("/images/budget/*"), png);
    twentyPictures(server, idleKb, "20 pictures at the budget (4096x4096)", QStringLiteral("budget"));
}

QByteArray recordsReply(int count, const QByteArray &record)
{
    QByteArray body = "{\"result\":{\"total\":" + QByteArray::number(count) + ",\"records\":[" + record;
    for (int i = 1; i < count; ++i)
        body += ',' + record;
    return body + "]}}";
}

void pageList(SampleServer &server, qint64 idleKb, const char *what,
              const std::function<QByteArray()> &makeBody)
{
    server.setFaultBody(kPageList, makeBody());
    measureFromHere();
    StallMeter stall;
    stall.start();
    Http_conn conn;
    bool ended = false;
    QObject::connect(&conn, &Http_conn::getDataResult, [&] { ended = true; });
    QObject::connect(&conn, &Http_conn::sigQueryPageListByCategoryIdFailed, [&] { ended = true; });
    queryPageListByID query;
    query.categoryId = QStringLiteral("1");
    query.pageNo = 1;
    query.pageSize = 12;
    conn.httpQueryPageListsByCategoryID(query);
    runUntil([&] { return ended; });
    print(what, idleKb, stall);
}


// Crafted pictures beyond the shared ones, built without holding their
// pixels where they are large.
namespace crafted {

QByteArray noisePng(int side)
{
    QRandomGenerator random(11);
    return CraftedPictures::rgbPng(side, side, [&random, side](int, char *rgb) {
        random.fillRange(reinterpret_cast<quint32 *>(rgb), 3 * side / 4);
    });
}

QByteArray jpeg(int side, bool progressive)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xC0));
    return CraftedPictures::jpeg(image, progressive);
}

// A photograph-like baseline JPEG of `side` x `side`: smoothed noise, so
// that it weighs megabytes (about 5 MB at 4096).
QByteArray largePhotoJpeg(int side)
{
    QImage coarse(side / 4, side / 4, QImage::Format_RGB32);
    QRandomGenerator random(78);
    for (int y = 0; y < coarse.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(coarse.scanLine(y));
        for (int x = 0; x < coarse.width(); ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return CraftedPictures::jpeg(coarse.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), false);
}

// `jpeg` with its last scan repeated until it has `scans` scans.
QByteArray withScans(const QByteArray &jpeg, int scans)
{
    return CraftedPictures::withRepeatedScan(jpeg, scans - CraftedPictures::scanCount(jpeg));
}

} // namespace crafted

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One decode at the app-card size: memory above the RSS before it, time.
void pictureCost(const char *what, const QByteArray &bytes)
{
    malloc_trim(0);
    ProcessMeter::resetPeakRss();
    const qint64 beforeKb = ProcessMeter::rssKb();
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = threadCpuMs();
    const QImage image = PictureBudget::decode(bytes, QSize(248, 135));
    std::printf("%-56s %8lld bytes: +%7.1f MB above idle, %5lld ms (%5lld ms cpu), %s\n", what,
                qint64(bytes.size()), double(ProcessMeter::peakRssKb() - beforeKb) / 1024, wall.elapsed(),
                threadCpuMs() - cpu,
                image.isNull() ? qPrintable(QStringLiteral("refused: ") + PictureBudget::refusal(bytes))
                               : qPrintable(QStringLiteral("decoded %1x%2").arg(image.width()).arg(image.height())));
}

void pictureCosts()
{
    std::printf("pictures decoded at 248x135 (ordinary ones first, then the crafted ones of the same declared size)\n");
    pictureCost("PNG 8000x8000 in an icon file", CraftedPictures::iconAround(CraftedPictures::flatPng(8000, 8000)));
    pictureCost("GIF of a 2x2 screen, its frame declaring 8000x8000", CraftedPictures::gif(QSize(2, 2), QSize(8000, 8000)));
    pictureCost("PNG 4096x4096 (ordinary, flat)", CraftedPictures::flatPng(4096, 4096));
    pictureCost("PNG 4096x4096 (ordinary, noise; above the download limit)", crafted::noisePng(4096));
    pictureCost("PNG 4096x4096 + 4 GiB zlib zeros after its rows", CraftedPictures::flatPng(4096, 4096, 4096));
    pictureCost("PNG 1000x1000 (ordinary, flat)", CraftedPictures::flatPng(1000, 1000));
    pictureCost("PNG 1000x1000 + 4 GiB zlib zeros after its rows", CraftedPictures::flatPng(1000, 1000, 4096));
    const QByteArray progressive4096 = crafted::jpeg(4096, true);
    pictureCost("JPEG 4096x4096 baseline (ordinary)", crafted::jpeg(4096, false));
    pictureCost("JPEG 4096x4096 progressive", progressive4096);
    pictureCost("JPEG 4096x4096 progressive, a scan repeated to 10,000", crafted::withScans(progressive4096, 10000));
    const QByteArray progressive2048 = crafted::jpeg(2048, true);
    pictureCost("JPEG 2048x2048 baseline (ordinary)", crafted::jpeg(2048, false));
    pictureCost("JPEG 2048x2048 progressive (ordinary)", progressive2048);
    pictureCost("JPEG 2048x2048 progressive, 32 scans (the most taken)", crafted::withScans(progressive2048, 32));
}

// One decode of a picture that once beat the budget: memory above the RSS
// before it, processor time, and what came of it.
void craftedDecode(const char *how, const std::function<QImage()> &decode)
{
    malloc_trim(0);
    ProcessMeter::resetPeakRss();
    const qint64 beforeKb = ProcessMeter::rssKb();
    const qint64 cpu = threadCpuMs();
    const QImage image = decode();
    const QString outcome = image.isNull() ? QStringLiteral("nothing")
                                           : QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    std::printf("    %-22s +%7.1f MB, %5lld ms cpu, %s\n", how, double(ProcessMeter::peakRssKb() - beforeKb) / 1024,
                threadCpuMs() - cpu, qPrintable(outcome));
}

// The same picture through WebImage on this thread: the longest stall of
// this thread's event loop, first from the server, then from the disk cache.
void craftedFetch(SampleServer &server, const QString &path, const QByteArray &bytes)
{
    server.setFaultBody(path, bytes);
    WebImage fetcher;
    for (const char *from : {"WebImage, server", "WebImage, disk cache"}) {
        measureFromHere();
        const qint64 beforeKb = ProcessMeter::rssKb();
        StallMeter stall;
        stall.start();
        QString answer;
        QObject::connect(&fetcher, &WebImage::sigFailed, [&](const QString &, int code) {
            answer = QString::number(code);
        });
        QObject::connect(&fetcher, &WebImage::sigFinished, [&] { answer = QStringLiteral("accepted"); });
        fetcher.get(server.baseUrl() + path);
        runUntil([&] { return !answer.isEmpty(); });
        fetcher.disconnect();
        std::printf("    %-22s +%7.1f MB, window's thread stalled %4lld ms (%4lld ms working), %s\n", from,
                    double(ProcessMeter::peakRssKb() - beforeKb) / 1024, stall.longestMs(), stall.longestCpuMs(),
                    answer == QLatin1String("accepted") ? "accepted" : qPrintable(QStringLiteral("failed ") + answer));
        if (!PictureCache::waitForWriter(60000))
            std::fprintf(stderr, "    the picture cache's writer is still busy after a minute\n");
    }
}

// Every picture that once beat the budget through the gate and decode (at
// the card size, without a target, and read back from a file) and through
// WebImage.
void craftedPictures(SampleServer &server, const TestEnv::TempRoot &root)
{
    std::printf("pictures that once beat the budget (goals: at most about 32 MB and 2000 ms of cpu a decode, "
                "a few ms on the window's thread)\n");
    int n = 0;
    for (const CraftedPictures::Crafted &picture : CraftedPictures::budgetBreakers()) {
        const QString refused = PictureBudget::refusal(picture.bytes);
        std::printf("%s, %d bytes: %s\n", picture.name, picture.bytes.size(),
                    refused.isEmpty() ? "accepted by the gate" : qPrintable(QStringLiteral("refused: ") + refused));
        const QByteArray &bytes = picture.bytes;
        craftedDecode("decode at 248x135", [&] { return PictureBudget::decode(bytes, QSize(248, 135)); });
        craftedDecode("decode, no target", [&] { return PictureBudget::decode(bytes); });
        const QString file = root.path(QStringLiteral("/crafted-%1").arg(n));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        out.close();
        craftedDecode("decode from a file", [&] { return PictureBudget::decodeFile(file, QSize(248, 135)); });
        craftedFetch(server, QStringLiteral("/images/crafted/%1.png").arg(n++), bytes);
    }
}

// The real client, started in a home of its own on a private display.
namespace realclient {

struct Figures
{
    qint64 peakKb = -1;     // VmHWM
    qint64 rssKb = -1;      // VmRSS once the home page is quiet
    qint64 cacheBytes = -1; // files below the home's cache directory
    int pictures = 0;       // picture requests the server saw

    bool measured() const { return peakKb > 0 && rssKb > 0 && cacheBytes >= 0; }
};

qint64 statusKb(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User and system clock ticks the process used so far.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

qint64 bytesBelow(const QString &dir)
{
    qint64 total = 0;
    QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

int pictureRequests(const SampleServer &server)
{
    int count = 0;
    for (const auto &entry : server.requestLog())
        count += entry.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/images/"));
    return count;
}

QProcessEnvironment environment(const TestEnv::TempRoot &root, const TestEnv::XDisplay &display)
{
    const QString home = root.path(QStringLiteral("/home"));
    const QString runtime = root.path(QStringLiteral("/run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QDir().mkpath(root.path(QStringLiteral("/var/run/lock")));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// Waits until, for three seconds in a row, the server has seen no request
// and the client has used at most 50 ms of processor time a second (its
// carousel keeps moving), at most two minutes.
void waitUntilQuiet(qint64 pid, const SampleServer &server)
{
    QElapsedTimer total;
    total.start();
    int quietSeconds = 0;
    qint64 lastTicks = cpuTicks(pid);
    int lastRequests = server.requestLog().size();
    while (total.elapsed() < 120000 && quietSeconds < 3) {
        QThread::msleep(1000);
        const qint64 ticks = cpuTicks(pid);
        const int requests = server.requestLog().size();
        const bool quiet = requests == lastRequests && (ticks - lastTicks) * 1000 / sysconf(_SC_CLK_TCK) <= 50;
        quietSeconds = quiet ? quietSeconds + 1 : 0;
        lastTicks = ticks;
        lastRequests = requests;
    }
}

// One start of the client until its home page is quiet.
Figures run(SampleServer &server, const TestEnv::XDisplay &display)
{
    Figures figures;
    TestEnv::TempRoot root;
    if (!server.writeServerConfig(root.appDir()))
        return figures;
    server.clearLog();
    QProcess client;
    client.setProcessEnvironment(environment(root, display));
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo")), QStringList());
    if (!client.waitForStarted(60000))
        return figures;
    waitUntilQuiet(client.processId(), server);
    figures.peakKb = statusKb(client.processId(), "VmHWM");
    figures.rssKb = statusKb(client.processId(), "VmRSS");
    figures.cacheBytes = bytesBelow(root.path(QStringLiteral("/home/.cache")));
    figures.pictures = pictureRequests(server);
    client.terminate();
    if (!client.waitForFinished(30000)) {
        client.kill();
        client.waitForFinished(30000);
    }
    return figures;
}

// ZZ_BENCH_CLIENT names another build of the client to close (an earlier
// tree's, for comparison).
QString closedClient()
{
    const QString other = qEnvironmentVariable("ZZ_BENCH_CLIENT");
    return other.isEmpty() ? TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo")) : other;
}

// The clock of the client's timed debug output.
double bootSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs xdotool on the client's display; its output.
QByteArray xdotool(const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(30000);
    return tool.readAllStandardOutput();
}

// Milliseconds from a click on the client's close button to its end, once
// the server has been asked for `pictures` pictures and `settleMs` more; -1
// when it did not end within a minute.
qint64 closeMs(SampleServer &server, const TestEnv::XDisplay &display, int pictures, int settleMs = 500)
{
    TestEnv::TempRoot root;
    if (!server.writeServerConfig(root.appDir()))
        return -1;
    server.clearLog();
    QProcessEnvironment env = environment(root, display);
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    // ZZ_BENCH_CLOSE_LOG=DIR keeps each closed client's debug output, timed.
    static int closes = 0;
    const QString logDir = qEnvironmentVariable("ZZ_BENCH_CLOSE_LOG");
    QStringList arguments;
    if (logDir.isEmpty()) {
        client.setStandardErrorFile(QProcess::nullDevice());
    } else {
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
        client.setStandardErrorFile(logDir + QStringLiteral("/close-%1.log").arg(++closes));
        env.insert(QStringLiteral("ZUZUZOZO_HANDLER_LOG"), logDir + QStringLiteral("/handlers-%1.log").arg(closes));
        arguments << QStringLiteral("-v");
    }
    client.setProcessEnvironment(env);
    client.start(closedClient(), arguments);
    if (!client.waitForStarted(60000))
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (pictureRequests(server) < pictures && waited.elapsed() < 60000)
        QThread::msleep(20);
    QThread::msleep(settleMs); // the pictures reach the gate and the decoders
    const QByteArray window = xdotool(env, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(client.processId()),
                                            QStringLiteral("--name"), QStringLiteral("软件中心")}).split('\n').value(0);
    // The close button lies 32 pixels left of the window's right edge and 26
    // below its top.
    QMap<QByteArray, int> geometry;
    for (const QByteArray &line : xdotool(env, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                QString::fromLatin1(window)}).split('\n'))
        geometry.insert(line.split('=').value(0), line.split('=').value(1).toInt());
    xdotool(env, {QStringLiteral("mousemove"), QString::number(geometry.value("X") + geometry.value("WIDTH") - 32),
                  QString::number(geometry.value("Y") + 26)});
    QElapsedTimer closing;
    closing.start();
    if (!logDir.isEmpty())
        std::fprintf(stderr, "close %d clicked at %.3f s since boot\n", closes, bootSeconds());
    xdotool(env, {QStringLiteral("click"), QStringLiteral("1")});
    const bool ended = client.waitForFinished(60000);
    const qint64 ms = closing.elapsed();
    if (!logDir.isEmpty())
        std::fprintf(stderr, "close %d ended at %.3f s since boot\n", closes, bootSeconds());
    if (!ended) {
        std::fprintf(stderr, "the client did not end within 60 s of closing its window (%s)\n",
                     window.isEmpty() ? "no window found" : window.constData());
        client.kill();
        client.waitForFinished(30000);
    }
    return ended ? ms : -1;
}

// Prints one start's figures; a start that gave none fails the bench.
bool print(const char *what, const Figures &figures, const Figures &plain)
{
    if (!figures.measured() || !plain.measured()) {
        std::fprintf(stderr, "client, %s: no figures (the client did not start or its process was gone)\n", what);
        return false;
    }
    std::printf("client, %-34s peak %6lld kB (%.2fx the plain start's RSS, %.2fx its peak), "
                "RSS %6lld kB, %3d picture requests, picture cache %8lld bytes\n",
                what, figures.peakKb, double(figures.peakKb) / plain.rssKb,
                double(figures.peakKb) / plain.peakKb, figures.rssKb, figures.pictures,
                figures.cacheBytes);
    return true;
}

// Plain, with every picture at the budget, with every picture a bomb.
bool measure(SampleServer &server)
{
    TestEnv::XDisplay display;
    if (TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo")).isEmpty() || !display.start(1920, 1080, true)) {
        std::fprintf(stderr, "client figures: no client program or no display\n");
        return false;
    }
    server.clearFaults();
    const Figures plain = run(server, display);
    bool ok = print("plain start", plain, plain);
    server.setFaultBody(QStringLiteral("/images/*"), CraftedPictures::flatPng(4096, 4096));
    ok = ok && print("every picture at the budget", run(server, display), plain);
    server.setFault(QStringLiteral("/images/*"), QStringLiteral("picturebomb"));
    ok = ok && print("every picture a bomb", run(server, display), plain);
    server.clearFaults();
    return ok;
}

// The end of the client after its window is closed: plain, while every
// picture it shows is a 4096x4096 PNG (at the budget, slow to decode),
// while every picture is a JPEG of many scans, and while every picture is
// a JPEG of a hundred bytes, all read at once, that its decoder works on
// long after.
// ZZ_BENCH_CLOSES=N closes N times while the JPEGs arrive (5 by default).
int arrivingCloses()
{
    bool given = false;
    const int closes = qEnvironmentVariableIntValue("ZZ_BENCH_CLOSES", &given);
    return given && closes > 0 ? qMin(closes, 100) : 5;
}

// The closes' times, sorted, with their median and longest.
void printTimes(std::vector<qint64> times)
{
    for (const qint64 ms : times)
        std::printf(" %lld", ms);
    std::sort(times.begin(), times.end());
    std::printf(" ms; median %lld ms, longest %lld ms\n", times[times.size() / 2], times.back());
}

// Closes arrivingCloses() times, each 0.2 s after two pictures were asked
// for, while every picture is a 4096x4096 JPEG photo of `*photoBytes`.
std::vector<qint64> closesWhilePhotosArrive(SampleServer &server, const TestEnv::XDisplay &display,
                                            qint64 *photoBytes)
{
    const QByteArray photo = crafted::largePhotoJpeg(4096);
    *photoBytes = photo.size();
    server.setFaultBody(QStringLiteral("/images/*"), photo);
    std::vector<qint64> arriving;
    for (int i = 0; i < arrivingCloses(); ++i)
        arriving.push_back(closeMs(server, display, 2, 200));
    server.clearFaults();
    return arriving;
}

void printArrivingCloses(qint64 photoBytes, const std::vector<qint64> &times)
{
    std::printf("client ends after a click on its close button while every picture is a 4096x4096 JPEG of %lld "
                "bytes, closed 0.2 s after two were asked for (bound 3000 ms):",
                photoBytes);
    printTimes(times);
}

// Only the plain close and the close while pictures arrive, each
// arrivingCloses() times: ZZ_BENCH_CLOSE_ONLY=1.
bool closeTimesOnly(SampleServer &server)
{
    TestEnv::XDisplay display;
    if (closedClient().isEmpty() || !display.start(1920, 1080, true))
        return false;
    server.clearFaults();
    std::vector<qint64> plain;
    for (int i = 0; i < arrivingCloses(); ++i)
        plain.push_back(closeMs(server, display, 6));
    qint64 photoBytes = 0;
    const std::vector<qint64> arriving = closesWhilePhotosArrive(server, display, &photoBytes);
    std::printf("client ends after a click on its close button (plain start):");
    printTimes(plain);
    printArrivingCloses(photoBytes, arriving);
    const auto ended = [](qint64 ms) { return ms >= 0; };
    return std::all_of(plain.begin(), plain.end(), ended) && std::all_of(arriving.begin(), arriving.end(), ended);
}

bool closeTimes(SampleServer &server)
{
    TestEnv::XDisplay display;
    if (closedClient().isEmpty() || !display.start(1920, 1080, true))
        return false;
    server.clearFaults();
    const qint64 plain = closeMs(server, display, 6);
    server.setFaultBody(QStringLiteral("/images/*"), CraftedPictures::flatPng(4096, 4096));
    const qint64 png = closeMs(server, display, 6);
    server.setFaultBody(QStringLiteral("/images/*"), crafted::withScans(crafted::jpeg(4096, true), 10000));
    const qint64 scans = closeMs(server, display, 6);
    server.setFaultBody(QStringLiteral("/images/*"), CraftedPictures::jpegOfOneScan(4, 4, 4096, false, true));
    const qint64 readAtOnce = closeMs(server, display, 6);
    qint64 photoBytes = 0;
    const std::vector<qint64> arriving = closesWhilePhotosArrive(server, display, &photoBytes);
    std::printf("client ends %lld ms after a click on its close button (plain start); %lld ms while every picture "
                "is a 4096x4096 PNG; %lld ms while every picture is a progressive JPEG of 10,000 scans; %lld ms "
                "while every picture is a 4096x4096 CMYK JPEG of 111 bytes\n",
                plain, png, scans, readAtOnce);
    // Closed 0.2 s after the second picture was asked for: most of them are
    // still arriving, their answers queued, gated or being cached.
    printArrivingCloses(photoBytes, arriving);
    const bool allEnded = std::all_of(arriving.begin(), arriving.end(), [](qint64 ms) { return ms >= 0; });
    return plain >= 0 && png >= 0 && scans >= 0 && readAtOnce >= 0 && allEnded;
}

} // namespace realclient

// Twenty pictures of 1 MiB, each cached once accepted:
// the longest GUI-thread stall while their bodies go to the disk cache, by
// the picture fetcher's own cache, and for comparison by a manager that
// writes Qt's disk cache itself, on this thread, as the bodies arrive.
void cacheWrites(SampleServer &server, qint64 idleKb, const char *what, QNetworkAccessManager *manager)
{
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::red);
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    big.append(QByteArray(1024 * 1024, 'p'));
    server.setFaultBody(QStringLiteral("/images/cached/*"), big);
    measureFromHere();
    StallMeter stall;
    stall.start();
    WebImage fetcher;
    int ended = 0;
    QObject::connect(&fetcher, &WebImage::sigFailed, [&] { ++ended; });
    QObject::connect(&fetcher, &WebImage::sigFinished, [&] { ++ended; });
    for (int i = 0; i < 20; ++i) {
        const QString url = server.baseUrl() + QStringLiteral("/images/cached/%1-%2.png").arg(manager ? 1 : 0).arg(i);
        if (!manager) {
            fetcher.get(url);
            continue;
        }
        QNetworkReply *reply = manager->get(QNetworkRequest{QUrl(url)});
        QObject::connect(reply, &QNetworkReply::finished, [&ended, reply] { ++ended; reply->deleteLater(); });
    }
    runUntil([&] { return ended == 20; });
    // Writes may still run after the last answer.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() > 2000; });
    print(what, idleKb, stall);
}

void cacheWrites(SampleServer &server, qint64 idleKb, const TestEnv::TempRoot &root)
{
    cacheWrites(server, idleKb, "20 pictures of 1 MiB, picture cache", nullptr);
    QNetworkAccessManager manager;
    auto *qtCache = new QNetworkDiskCache(&manager);
    qtCache->setCacheDirectory(root.path(QStringLiteral("/qt-cache")));
    qtCache->setMaximumCacheSize(52428800);
    manager.setCache(qtCache);
    cacheWrites(server, idleKb, "20 pictures of 1 MiB, Qt's cache by the manager", &manager);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::PrivateSession session;
    QGuiApplication app(argc, argv);
    QtNetworkBackend network;
    NetworkBackend::install(&network);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    TestEnv::TempRoot root;
    qputenv("XDG_CACHE_HOME", root.path(QStringLiteral("/cache")).toUtf8());
    SampleServer server({QStringLiteral("--no-repo")});
    if (!server.start(60000) || !server.writeServerConfig(root.appDir())) {
        std::fprintf(stderr, "sample server did not start\n");
        return 1;
    }
    {
        // Warm up: system facts, one request and one picture.
        Http_conn conn;
        bool ended = false;
        QObject::connect(&conn, &Http_conn::getDataResult, [&] { ended = true; });
        conn.httpCategoriesQueryAllList();
        runUntil([&] { return ended; });
    }
    malloc_trim(0);
    const qint64 idleKb = ProcessMeter::rssKb();
    std::printf("idle RSS of this process %lld kB\n", idleKb);
    // ZZ_BENCH_PICTURES_ONLY=1: only the picture costs and the client's end.
    if (qEnvironmentVariableIsSet("ZZ_BENCH_PICTURES_ONLY")) {
        if (!qEnvironmentVariableIsSet("ZZ_BENCH_CLIENT"))
            pictureCosts();
        return realclient::closeTimes(server) ? 0 : 1;
    }
    if (qEnvironmentVariableIsSet("ZZ_BENCH_CLOSE_ONLY"))
        return realclient::closeTimesOnly(server) ? 0 : 1;
    // ZZ_BENCH_CRAFTED_ONLY=1: only the pictures that once beat the budget.
    if (qEnvironmentVariableIsSet("ZZ_BENCH_CRAFTED_ONLY")) {
        craftedPictures(server, root);
        return 0;
    }
    // ZZ_BENCH_CACHE_ONLY=1: only the cache-write figures, twice each.
    if (qEnvironmentVariableIsSet("ZZ_BENCH_CACHE_ONLY")) {
        cacheWrites(server, idleKb, root);
        cacheWrites(server, idleKb, root);
        return 0;
    }

    pictureBomb(server, idleKb);
    picturesAtTheBudget(server, idleKb);
    const QByteArray record = "{\"id\":\"1\",\"title\":\"t\",\"software\":\"p\",\"size\":1}";
    const auto withTitle = [](int chars) {
        return "{\"result\":{\"records\":[{\"title\":\"" + QByteArray(chars, 'T') + "\"}]}}";
    };
    pageList(server, idleKb, "100,000 records of {}", [] { return recordsReply(100000, "{}"); });
    pageList(server, idleKb, "500 small records", [&] { return recordsReply(500, record); });
    pageList(server, idleKb, "12,000 small records (most values parsed)", [&] { return recordsReply(12000, record); });
    pageList(server, idleKb, "19,000 small records, below the byte cap", [&] { return recordsReply(19000, record); });
    pageList(server, idleKb, "100,000 small records (5 MB, above the byte cap)", [&] { return recordsReply(100000, record); });
    pageList(server, idleKb, "one record, 10 MB title (above the byte cap)", [&] { return withTitle(10000000); });
    pageList(server, idleKb, "one record, 1 MB title", [&] { return withTitle(1000000); });
    pageList(server, idleKb, "500 records of 2 kB (1 MB)", [&] {
        return recordsReply(500, "{\"title\":\"t\",\"description\":\"" + QByteArray(2000, 'd') + "\"}");
    });
    cacheWrites(server, idleKb, root);
    pictureCosts();
    craftedPictures(server, root);
    if (!realclient::measure(server) || !realclient::closeTimes(server))
        return 1;
    std::printf("goals: the client's peak at most 2x its plain start; stall at most 100 ms\n");
    return 0;
}
