// The comment row and the related-app card, against the sample store server.
#include "client/base/clientglobals.h"
#include "client/base/shellresources.h"
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/relatedappw.h"
#include "client/pictures/picturebudget.h"
#include "client/widgets/elidedlabel.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/requesttally.h"
#include "tests/support/testmain.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Relative to the REST root: fx.requests() and fx.waitForRequests() take it as it is, while
// setFaultBody() needs fx.rest in front.
const QString kLike = QStringLiteral("/software/comment/updateLikeNum");

QString likeText(const CommentW &row)
{
    return row.findChild<QLabel *>(QStringLiteral("likeNumber_label"))->text();
}

// A label without a picture gives a null image. Callers must bring both sides to one format before
// comparing, because QImage equality also compares the formats.
QImage shownImage(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

} // namespace

// Exercises CommentW and relatedAppW on their own, outside a detail page, with the fixture's
// server answering their requests. The server lives for the whole class, and init() clears its
// faults and its log before each test; the request counts and the empty-log check rely on that.
// Child widgets are looked up by object name, so a name changed in the widgets must be changed
// here as well.
class TestDetailCards : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void commentDefaults();
    void likeShowsTheServerCount();
    void likeRepliesThatChangeNothing_data();
    void likeRepliesThatChangeNothing();
    void relatedWebIcon();
    void relatedIconsNotFetched_data();
    void relatedIconsNotFetched();
    void relatedDetailButton();

private:
    DetailFixture fx;
};

void TestDetailCards::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(fx.setUp(&problem), qPrintable(problem));
    // The result is not needed yet. The call comes before the tests send requests, so that a mark
    // can later be taken on a tally already in place.
    RequestTally::installed();
}

void TestDetailCards::init()
{
    fx.server.clearFaults();
    fx.server.clearLog();
}

void TestDetailCards::commentDefaults()
{
    CommentW row;
    // With the second and third arguments empty, the row must fall back to the name 匿名用户 and the
    // built-in avatar.
    row.setData(QStringLiteral("c1"), QString(), QString(), QStringLiteral("<b>好</b>"),
                QStringLiteral("2024-01-10 00:09:00"), QStringLiteral("7"));
    QCOMPARE(row.findChild<QLabel *>("userName_label")->text(), QStringLiteral("匿名用户"));
    const QImage avatar = shownImage(row.findChild<QLabel *>("userImage_label"));
    QVERIFY(!avatar.isNull());
    QCOMPARE(avatar, QImage(QStringLiteral(":/image/user_default_header_48px.png"))
                         .convertToFormat(avatar.format()));
    auto *content = row.findChild<QLabel *>("commet_label");
    QCOMPARE(content->text(), QStringLiteral("<b>好</b>"));
    // Plain text keeps markup typed by a commenter from being rendered: the tags around 好 appear
    // as characters.
    QCOMPARE(content->textFormat(), Qt::PlainText);
    QCOMPARE(row.findChild<QLabel *>("time_label")->text(), QStringLiteral("2024-01-10 00:09:00"));
    QCOMPARE(likeText(row), QStringLiteral("7"));
}

void TestDetailCards::likeShowsTheServerCount()
{
    // c51 belongs to app 1009 and starts at 23 likes.
    CommentW row;
    row.setData(QStringLiteral("c51"), QString(), QStringLiteral("te*ter"), QStringLiteral("x"),
                QString(), QStringLiteral("23"));
    auto *like = row.findChild<QPushButton *>("like_pushButton");
    like->click();
    // Waiting for 24 before the second click keeps the two replies apart, so that 25 can only be
    // the result of the second one.
    QTRY_COMPARE_WITH_TIMEOUT(likeText(row), QStringLiteral("24"), 60000);
    // Every click asks again; the server's answer is what shows.
    like->click();
    QTRY_COMPARE_WITH_TIMEOUT(likeText(row), QStringLiteral("25"), 60000);
    QCOMPARE(fx.requests(kLike).size(), 2);
    for (const QUrlQuery &like : fx.requests(kLike))
        QCOMPARE(like.queryItemValue("id"), QStringLiteral("c51"));
}

// Both rows start at 5, and shown is the text after the reply. JSON without a count, whether [] or
// an empty result, sets the row to 0; a body that is not JSON leaves the 5.
void TestDetailCards::likeRepliesThatChangeNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("array") << QByteArray("[]") << "0";
    QTest::newRow("not json") << QByteArray("<html>busy</html>") << "5";
    QTest::newRow("no count") << QByteArray("{\"code\":200,\"result\":{}}") << "0";
}

void TestDetailCards::likeRepliesThatChangeNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    QVERIFY(fx.server.setFaultBody(fx.rest + kLike, body));
    CommentW row;
    CommentW other;
    row.setData(QStringLiteral("c1"), QString(), QString(), QString(), QString(), QStringLiteral("5"));
    other.setData(QStringLiteral("c2"), QString(), QString(), QString(), QString(), QStringLiteral("9"));
    // Taken before the click, so that the request sent by the click falls after the mark.
    const quint64 mark = RequestTally::installed().mark();
    row.findChild<QPushButton *>("like_pushButton")->click();
    // Both waits are needed. The "not json" row expects the starting value 5, so without them the
    // comparison would pass before the reply had even arrived.
    QVERIFY(fx.waitForRequests(kLike, 1));
    // The reply has arrived and been handled (or ignored).
    QTRY_VERIFY_WITH_TIMEOUT(RequestTally::installed().endedSince(mark), 60000);
    QCOMPARE(likeText(row), shown);
    // A reply for another comment leaves the row alone.
    row.dealSigUpdateLikeNumFinished(QStringLiteral("c2"), 99);
    QCOMPARE(likeText(row), shown);
    // This row holds c2 but was not the one called above, so it keeps its own count.
    QCOMPARE(likeText(other), QStringLiteral("9"));
}

void TestDetailCards::relatedWebIcon()
{
    const QString icon = fx.server.baseUrl() + QStringLiteral("/images/icons/zz-wordmill.png");
    // The delay holds the icon back while the default icon is being compared.
    QVERIFY(fx.server.setFault(QStringLiteral("/images/icons/zz-wordmill.png"), "delay", 1500));
    relatedAppW card;
    card.setData(icon, QStringLiteral("文字工坊"), QStringLiteral("写作"), QStringLiteral("1001"));
    auto *image = card.findChild<QLabel *>("image_label");
    const QImage defaultIcon = QImage(g_defaultIcon).scaled(34, 34, Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation);
    // Both sides go to ARGB32 because images with equal pixels but different formats do not
    // compare equal.
    QCOMPARE(shownImage(image).convertToFormat(QImage::Format_ARGB32),
             defaultIcon.convertToFormat(QImage::Format_ARGB32));

    QByteArray png;
    QCOMPARE(fx.server.request("GET", "/images/icons/zz-wordmill.png", &png), 200);
    // The expected picture is made from the server's own bytes and decoded for the same 34 by 34
    // box, so the test does not depend on what the picture shows.
    const QImage expected = PictureBudget::decode(png, QSize(34, 34));
    QTRY_COMPARE_WITH_TIMEOUT(shownImage(image).convertToFormat(QImage::Format_ARGB32),
                              expected.convertToFormat(QImage::Format_ARGB32), 60000);
    // rawText() is compared because an elided label may display a shortened text.
    QCOMPARE(card.findChild<ElidedLabel *>("name_label")->rawText(), QStringLiteral("文字工坊"));
    QCOMPARE(card.findChild<ElidedLabel *>("shortDesc_label")->rawText(), QStringLiteral("写作"));
}

void TestDetailCards::relatedIconsNotFetched_data()
{
    QTest::addColumn<QString>("icon");
    QTest::newRow("file") << "file:///etc/passwd";
    // This address begins with "http", so a check of the first four letters alone would let it
    // through.
    QTest::newRow("scheme lookalike") << "httpx://127.0.0.1/images/icons/zz-textpad.png";
}

void TestDetailCards::relatedIconsNotFetched()
{
    QFETCH(QString, icon);
    relatedAppW card;
    card.setData(icon, QStringLiteral("x"), QString(), QStringLiteral("1"));
    // A request that must not happen cannot be polled for. The test gives it 200 ms to turn up and
    // then expects the log, emptied in init(), to be still empty.
    QTest::qWait(200);
    QVERIFY(fx.server.requestLog().isEmpty());
    const QImage shown = shownImage(card.findChild<QLabel *>("image_label"));
    // An empty label and the default icon are both accepted; the default is converted to the
    // label's format so that equality can hold.
    QVERIFY(shown.isNull() || shown == QImage(g_defaultIcon).scaled(34, 34, Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation)
                                           .convertToFormat(shown.format()));
}

void TestDetailCards::relatedDetailButton()
{
    relatedAppW card;
    QSignalSpy asked(&card, &relatedAppW::switchToAppDetailPage);
    auto *details = card.findChild<QPushButton *>("pushButton");
    QCOMPARE(details->text(), QStringLiteral("详情"));
    // Not filled yet: it names no app and asks for none.
    details->click();
    QCOMPARE(asked.count(), 0);
    card.setData(g_defaultIcon, QStringLiteral("x"), QString(), QStringLiteral("1005"));
    details->click();
    // The signal carries the fourth argument of setData() as its first argument.
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("1005"));
}

ZZ_TEST_MAIN(TestDetailCards)
#include "TestDetailCards.moc"
