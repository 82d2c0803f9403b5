// The search box: from a suggestion reply's arrival to the popup shown, and
// typing while another process holds the database lock file.

#include "benchsection.h"

#include "client/common/systempaths.h"
#include "client/pages/catalogue/completelineedit.h"
#include "client/server/httpconn.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double percentile(std::vector<double> v, int percent)
{
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) * percent / 100];
}

// Replays one server answer into the request the box has under way and times
// it until the popup is shown and painted.
double replyToPopupMs(CompleteLineEdit &box, const QString &replyText)
{
    box.popup()->hide();
    box.doSearchKeyWordforTips();
    auto *request = box.findChildren<Http_conn *>().last();
    QElapsedTimer timer;
    timer.start();
    request->onSearchSoftwareReply(replyText, CompleteLineEdit::kTipsCount);
    box.popup()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!box.popup()->isVisible())
        Bench::fail("the suggestion popup did not show");
    return ms;
}

// Holds the database lock file in a separate process until its input closes.
QProcess *holdDatabaseLock()
{
    const QString script = QStringLiteral(
        "import fcntl,sys\nf=open(sys.argv[1],'a')\nfcntl.flock(f,fcntl.LOCK_EX)\n"
        "print('LOCKED',flush=True)\nsys.stdin.read()\n");
    QDir().mkpath(QFileInfo(SystemPaths::lockFile()).path());
    return TestEnv::startChild(TestEnv::python(), {QStringLiteral("-c"), script, SystemPaths::lockFile()},
                               "LOCKED");
}

void benchSearchBox()
{
    // As in the program without "-v": no debug output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    TestEnv::TempRoot root;
    SampleServer server;
    if (!server.start(120000) || !server.writeServerConfig(root.appDir())) {
        Bench::fail("sample server did not start");
    }
    QByteArray body;
    server.request("GET", QStringLiteral("/VAM_DudoDavuDevozu/software/searchSoftware?searchName=zz&pageNo=1&pageSize=3"),
                   &body);
    const QString reply = QString::fromUtf8(body);

    CompleteLineEdit box;
    box.resize(220, 30);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        Bench::fail("the box was not exposed");
    box.setText(QStringLiteral("zz"));
    // The first popup also creates its window; the user sees that once.
    const double first = replyToPopupMs(box, reply);
    std::vector<double> times;
    for (int i = 0; i < 50; ++i)
        times.push_back(replyToPopupMs(box, reply));
    const int rows = box.popupListView()->model()->rowCount();
    out() << QStringLiteral("suggestion reply to popup shown (%1 rows): median %2 ms, 90th percentile %5 ms, "
                            "worst %3 ms of 50 (goal: at most 5 ms); the very first popup %4 ms\n")
                 .arg(rows)
                 .arg(percentile(times, 50), 0, 'f', 3)
                 .arg(*std::max_element(times.begin(), times.end()), 0, 'f', 3)
                 .arg(first, 0, 'f', 3)
                 .arg(percentile(times, 90), 0, 'f', 3);

    // Typing with the lock file held elsewhere: every key, the debounced
    // request and the popup must go on as if it were free.
    QProcess *holder = holdDatabaseLock();
    if (!holder) {
        Bench::fail("could not hold the lock file");
    }
    box.clear();
    box.popup()->hide();
    server.clearLog();
    QElapsedTimer whole;
    whole.start();
    double worstKeyMs = 0;
    for (const char *key : {"z", "z", "-", "m"}) {
        QElapsedTimer t;
        t.start();
        QTest::keyClicks(&box, QLatin1String(key));
        worstKeyMs = std::max(worstKeyMs, t.nsecsElapsed() / 1e6);
    }
    if (!QTest::qWaitFor([&box] { return box.popup()->isVisible(); }, 60000))
        Bench::fail("with the lock file held elsewhere, the popup did not show within a minute");
    out() << QStringLiteral("typing \"zz-m\" with the database lock file held by another process: "
                            "longest key %1 ms, popup %2 after %3 ms (goal: no wait on the lock file)\n")
                 .arg(worstKeyMs, 0, 'f', 3)
                 .arg(QStringLiteral("shown"))
                 .arg(whole.elapsed());
    holder->closeWriteChannel();
    holder->waitForFinished(10000);
    delete holder;
}

} // namespace

ZZ_BENCH_SECTION("search", benchSearchBox);
