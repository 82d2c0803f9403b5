// The page base's retry of failed loads, against the sample store server
// answering the page's request with HTTP 500.
#include "client/server/networkchecker.h"
#include "client/widgets/swrootw.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kCategoriesPath = QStringLiteral("/VAM_DudoDavuDevozu/category/softwareCategory/queryAllList");

// A page whose load is the category list; it records when it was (re)loaded
// and what the base did with each answer.
class LoadingPage : public SwRootW
{
    Q_OBJECT
public:
    LoadingPage()
    {
        connect(&conn, &Http_conn::getDataResult, this, [this](bool) {
            // Connected after the base: the base has already reacted.
            delaysAfterAnswer << pendingRetryDelay();
            emit answered();
        });
    }
    void refresh(const QString &arg) override
    {
        args << arg;
        loadTimes << clock.elapsed();
        conn.httpCategoriesQueryAllList();
    }
    QStringList args;
    QList<qint64> loadTimes;
    QList<int> delaysAfterAnswer;
    QElapsedTimer clock;
signals:
    void answered();
};

bool waitForAnswers(QSignalSpy &spy, int count)
{
    while (spy.count() < count) {
        if (!spy.wait(60000))
            return false;
    }
    return true;
}

} // namespace

class TestSwRootW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void retriesBackOffAndStayAtSixteenSeconds();
    void failureWhilePendingKeepsTheRetry();
    void successResetsTheSequence();
    void noRetryWhileOffline();

private:
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

void TestSwRootW::initTestCase()
{
    root = std::make_unique<TestEnv::TempRoot>();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
}

void TestSwRootW::init()
{
    server->clearFaults();
    QVERIFY(server->setFault(kCategoriesPath, QStringLiteral("500")));
}

void TestSwRootW::retriesBackOffAndStayAtSixteenSeconds()
{
    LoadingPage page;
    QSignalSpy answers(&page, &LoadingPage::answered);
    page.clock.start();
    page.refresh(QStringLiteral("first"));
    QVERIFY(waitForAnswers(answers, 7));
    // The delay scheduled after each failure, and no table overrun after the
    // fifth: every further retry waits 16 s.
    QCOMPARE(page.delaysAfterAnswer, (QList<int>{1000, 2000, 4000, 8000, 16000, 16000, 16000}));
    QCOMPARE(page.args.first(), QStringLiteral("first"));
    QCOMPARE(page.args.mid(1), QVector<QString>(6).toList());
    QStringList gaps;
    for (int i = 1; i < page.loadTimes.size(); ++i) {
        const qint64 gap = page.loadTimes.at(i) - page.loadTimes.at(i - 1);
        gaps << QString::number(gap);
        // A retry never comes early (late is only load on the machine).
        QVERIFY2(gap >= page.delaysAfterAnswer.at(i - 1) - 250, qPrintable(gaps.join(' ')));
    }
    qInfo() << "gaps between loads (ms):" << gaps.join(QLatin1Char(' '));
}

void TestSwRootW::failureWhilePendingKeepsTheRetry()
{
    LoadingPage page;
    QSignalSpy answers(&page, &LoadingPage::answered);
    page.clock.start();
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 1));
    QVERIFY(page.isRetryPending());
    const int remaining = page.findChild<QTimer *>(QStringLiteral("retryTimer"))->remainingTime();
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 2));
    QCOMPARE(page.delaysAfterAnswer.last(), 1000);
    QVERIFY(page.findChild<QTimer *>(QStringLiteral("retryTimer"))->remainingTime() <= remaining);
    // The one pending retry runs and the next one backs off to 2 s.
    QVERIFY(waitForAnswers(answers, 3));
    QCOMPARE(page.delaysAfterAnswer.last(), 2000);
    QCOMPARE(page.loadTimes.size(), 3);
}

void TestSwRootW::successResetsTheSequence()
{
    LoadingPage page;
    QSignalSpy answers(&page, &LoadingPage::answered);
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 1));
    QVERIFY(server->setFault(kCategoriesPath, QStringLiteral("none")));
    // The retry succeeds and nothing is pending afterwards.
    QVERIFY(waitForAnswers(answers, 2));
    QVERIFY(!page.isRetryPending());
    QVERIFY(server->setFault(kCategoriesPath, QStringLiteral("500")));
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 3));
    QCOMPARE(page.delaysAfterAnswer, (QList<int>{1000, 0, 1000}));
}

void TestSwRootW::noRetryWhileOffline()
{
    LoadingPage page;
    QSignalSpy answers(&page, &LoadingPage::answered);
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 1));
    QVERIFY(page.isRetryPending());
    // The checker's signals come from its own thread in the program.
    emit NetworkChecker::instance()->networkDisconnected();
    QVERIFY(!page.isRetryPending());
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 2));
    QVERIFY(!page.isRetryPending());
    emit NetworkChecker::instance()->networkConnected();
    page.refresh(QString());
    QVERIFY(waitForAnswers(answers, 3));
    QCOMPARE(page.delaysAfterAnswer, (QList<int>{1000, 0, 1000}));
}

ZZ_TEST_MAIN(TestSwRootW)
#include "TestSwRootW.moc"
