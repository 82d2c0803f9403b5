// Parse time of a page-list reply of 1,000 applications (about 500 KB), the
// largest reply the client reads, and of a comment page for scale. The list
// entries carry the members a catalogue list shows; members that are missing
// cost nothing but a failed lookup.
#include "client/server/replyparsers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Everything derives from n, so each run builds the same entries and results can be compared.
// Where n is a multiple of 50, the entry is marked as an exception with a two-line description: 20
// of 1,000 entries, whose line break reaches the parser as a JSON escape.
QJsonObject application(int n)
{
    // The offset keeps ids at six digits up to n = 899999, so entries differ little in length.
    const QString id = QString::number(100000 + n);
    const QString pkg = QStringLiteral("package-%1").arg(n);
    return QJsonObject{
        {"archIds", QJsonArray{"amd64", "arm64"}},
        {"categoryId", QString::number(n % 12)},
        {"categoryName", "办公软件"},
        {"createdTime", 1700000 + n},
        {"cversion", QStringLiteral("1.%1.%2-1").arg(n % 10).arg(n % 7)},
        {"description", QStringLiteral("Application %1 for everyday work.").arg(n)},
        {"downloadedCount", n * 13},
        {"entitle", QStringLiteral("Application %1").arg(n)},
        {"id", id},
        {"isSign", 1},
        {"method", 1},
        {"ratercount", QString::number(n % 97)},
        {"score", n % 10},
        {"signDept", "Example Signing"},
        {"size", 1048576 + n},
        {"software", pkg},
        {"star", n % 11},
        {"status", 1},
        {"title", QStringLiteral("应用 %1").arg(n)},
        {"totalDownloadedCount", n * 17},
        {"iconPath", QStringLiteral("http://127.0.0.1:8000/images/icons/%1.png").arg(pkg)},
        {"isException", n % 50 == 0 ? 1 : 0},
        {"exceptionDesc", n % 50 == 0 ? "Needs a restart\nafter install" : ""},
    };
}

// The envelope poses as the first of three equal pages: a count of 1000 gives total 3000, size
// 1000, pages 3.
QByteArray pageListReply(int count)
{
    QJsonArray records;
    for (int n = 0; n < count; ++n)
        records.append(application(n));
    const QJsonObject result{{"total", count * 3}, {"size", count}, {"current", 1}, {"pages", 3},
                             {"records", records}};
    // Compact output leaves out indentation, which would otherwise add bytes to the size and work
    // to the parse.
    return QJsonDocument(QJsonObject{{"code", 200}, {"result", result}}).toJson(QJsonDocument::Compact);
}

// The content text is percent-encoded inside the JSON string, and the envelope has no code member,
// unlike the page list's.
QByteArray commentReply(int count)
{
    QJsonArray records;
    for (int n = 0; n < count; ++n)
        records.append(QJsonObject{{"id", QString::number(n)}, {"username", "user"},
                                   {"content", "%E5%A5%BD%E7%94%A8%EF%BC%8C%E6%8E%A8%E8%8D%90"},
                                   {"likeNum", n}, {"commenttime", "2024-01-01 10:00:00"}});
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"total", count}, {"records", records}}}})
        .toJson(QJsonDocument::Compact);
}

// Runs fn `rounds` times; returns the per-run times in milliseconds, sorted.
std::vector<double> measure(int rounds, const std::function<void()> &fn)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        // Restarting here keeps the bookkeeping of earlier rounds out of this round's time.
        timer.start();
        fn();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // report() relies on this order for its minimum, median and maximum.
    std::sort(ms.begin(), ms.end());
    return ms;
}

// Needs at least one time, in ascending order, as measure() returns them for a positive round
// count.
void report(QTextStream &out, const char *what, const QByteArray &body, const std::vector<double> &ms)
{
    // With 50 rounds this is element 25, the upper of the two middle values; they are not
    // averaged.
    const double median = ms[ms.size() / 2];
    // Throughput divides binary megabytes by the median in seconds: 524288 bytes in 5 ms is 0.5 /
    // 0.005 = 100 MB/s.
    out << QString::asprintf("%-44s %7.1f KB  median %7.2f ms  min %7.2f ms  max %7.2f ms  %6.1f MB/s\n",
                             what, body.size() / 1024.0, median, ms.front(), ms.back(),
                             body.size() / 1048576.0 / (median / 1000.0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = 50;

    // Built once, outside the timed calls, so only parsing is measured.
    const QByteArray page = pageListReply(1000);
    // Overwritten in every round, so the last parse decides the printed count and the exit code.
    int apps = 0;
    report(out, "page list, 1000 apps (appPage)", page, measure(rounds, [&] {
               apps = int(ReplyParsers::appPage(page)->apps.size());
           }));
    // Same bytes through Qt's parser alone, as a baseline for the figure above.
    report(out, "  of which JSON parsing (QJsonDocument)", page, measure(rounds, [&] {
               QJsonDocument::fromJson(page);
           }));
    const QByteArray comments = commentReply(1000);
    report(out, "comments, 1000 records", comments, measure(rounds, [&] {
               ReplyParsers::comments(comments);
           }));
    out << "records read per page list: " << apps << "\n";
    // A parse that lost or added entries makes the program exit with 1, after the figures are
    // printed.
    return apps == 1000 ? 0 : 1;
}
