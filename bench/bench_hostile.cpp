// Peak RSS and the longest GUI-thread stall while the store server serves a
// picture bomb for every picture, and while it answers a page list with
// 100,000 records (and with the largest reply the client still reads).
#include "client/server/httpconn.h"
#include "client/server/picturebudget.h"
#include "client/server/webimage.h"
#include "tests/support/processmeter.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QGuiApplication>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <functional>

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    std::printf("goals: peak at most 2x the client's idle RSS (about 60 MB, so 120 MB); stall at most 100 ms\n");
    return 0;
}
