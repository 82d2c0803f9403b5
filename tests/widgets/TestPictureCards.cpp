// The picture tiles of the home page against the sample store server:
// scaling, every way a download can fail, which addresses are fetched, and
// the click.
#include "client/base/clientglobals.h"
#include "client/pictures/picturebudget.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/hotdetailinfoform.h"
#include "client/widgets/publiciconwithappdetailform.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Goes through QPixmap because the pictures read back from the labels do too, so both sides of a
// comparison have had the same conversion.
QImage defaultPicture()
{
    return QPixmap(g_defaultIcon).toImage();
}

// The default icon as a 34-pixel card shows it.
QImage defaultIcon34()
{
    return QPixmap::fromImage(PictureBudget::decodeFile(g_defaultIcon, QSize(34, 34))).toImage();
}

// Gives a null image as long as the label has no pixmap, which is what the waiting loops poll for.
QImage pictureOf(PublicIconWithAppDetailForm &tile)
{
    return tile.findChild<QLabel *>("picture_label")->pixmap(Qt::ReturnByValue).toImage();
}

QByteArray png(int w, int h, const QColor &colour)
{
    return WidgetTestKit::picture(w, h, colour);
}

} // namespace

class TestPictureCards : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void clickNeedsAnId();
    void cardIconFetchesOnlyWebAddresses();
    void screenshot();

private:
    QString url(const QString &path) const { return server->baseUrl() + path; }
    // Declared before the server so that it is destroyed after it, members being destroyed in
    // reverse order.
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

void TestPictureCards::initTestCase()
{
    WidgetShots::init();
    // If the default icon failed to load, comparisons with it could pass with two null images.
    QVERIFY(!defaultPicture().isNull());
    root = std::make_unique<TestEnv::TempRoot>();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->setFaultBody("/img/wide.png", png(500, 300, Qt::red)));
    QVERIFY(server->setFaultBody("/img/small.png", png(100, 50, Qt::blue)));
    QVERIFY(server->setFaultBody("/img/text", "not a picture"));
    QVERIFY(server->setFault("/img/missing", "404"));
    QVERIFY(server->setFault("/img/hang", "hang"));
    QVERIFY(server->setFault("/img/broken", "500"));
}

void TestPictureCards::picture_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QSize>("shown"); // invalid: the default picture
    // Scaled by 0.45: the height of 135 is the limit here, as a width of 248 would need about 149.
    // The smaller picture in the next row is enlarged by 2.48 until its width reaches 248. Both
    // keep their proportions.
    QTest::newRow("500x300") << "/img/wide.png" << QSize(225, 135);
    QTest::newRow("100x50") << "/img/small.png" << QSize(248, 124);
    // A default QSize is invalid, which picture() takes to mean that the default picture is
    // expected.
    QTest::newRow("404") << "/img/missing" << QSize();
    QTest::newRow("500") << "/img/broken" << QSize();
    QTest::newRow("no picture") << "/img/text" << QSize();
    QTest::newRow("hang") << "/img/hang" << QSize();
}

void TestPictureCards::picture()
{
    QFETCH(QString, address);
    QFETCH(QSize, shown);
    PublicIconWithAppDetailForm tile;
    tile.setInfo(url(address), "标题", "简介", "42");
    // Whatever happens, something is shown within the 5 s limit (and a
    // minute for a loaded machine).
    QTRY_VERIFY_WITH_TIMEOUT(!pictureOf(tile).isNull(), 60000);
    // The wait above ends at the first pixmap of any kind. This works because the tile stays empty
    // until the download has succeeded or failed; a placeholder shown earlier would be compared in
    // place of the result.
    if (shown.isValid())
        QCOMPARE(pictureOf(tile).size(), shown);
    else
        QCOMPARE(pictureOf(tile), defaultPicture());
}

void TestPictureCards::clickNeedsAnId()
{
    PublicIconWithAppDetailForm withId, withoutId;
    // This address never answers, so the click below surely comes before any picture.
    withId.setInfo(url("/img/hang"), "标题", "简介", "42");
    withoutId.setInfo(url("/img/wide.png"), "标题", "简介", QString());
    QSignalSpy clicked(&withId, &PublicIconWithAppDetailForm::sigGoToAppDetailPage);
    QSignalSpy clickedWithout(&withoutId, &PublicIconWithAppDetailForm::sigGoToAppDetailPage);
    // Before the picture arrived.
    withId.findChild<QPushButton *>("pubInfo_pushButton")->click();
    withoutId.findChild<QPushButton *>("pubInfo_pushButton")->click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("42"));
    // The button of a tile without an id can still be clicked, but no signal may follow, since
    // there is no page to go to.
    QCOMPARE(clickedWithout.count(), 0);
}

// Addresses of other schemes show the default picture at once and never
// reach the network; a web icon shows the default until it arrives.
void TestPictureCards::cardIconFetchesOnlyWebAddresses()
{
    server->clearLog();
    // "httpx" begins like a web scheme, so comparing only the first letters would let it through.
    const QStringList others{"file:///etc/passwd", "qrc:/image/default.png", "data:image/png;base64,AAAA",
                             "httpx://127.0.0.1/x.png", "ftp://127.0.0.1/x.png"};
    for (const QString &address : others) {
        PublicIconWithAppDetailForm tile;
        tile.setInfo(address, "标题", "简介", "1");
        // Checked without running the event loop, so the default must already be set when
        // setInfo() returns.
        QCOMPARE(pictureOf(tile), defaultPicture());
        HotDetailInfoForm card;
        card.setInfo(address, "名称", "简介");
        QCOMPARE(card.findChild<QLabel *>("hotDetailIcon_label")->pixmap(Qt::ReturnByValue).toImage(),
                 defaultIcon34());
    }
    // Gives a request that was wrongly started time to reach the server's log before the log is
    // read.
    QTest::qWait(200);
    // Only the earlier tests' own downloads may still arrive.
    for (const QJsonValue &request : server->requestLog())
        QVERIFY2(request.toObject().value("path").toString().startsWith("/img/"),
                 qPrintable(request.toObject().value("path").toString()));

    const QString slow = QStringLiteral("/images/icons/zz-calendar.png");
    // The delay leaves time to see the default icon first; with a quick answer the change from one
    // to the other could not be told apart.
    QVERIFY(server->setFault(slow, "delay", 1500));
    HotDetailInfoForm card;
    card.setInfo(url(slow), "名称", "简介");
    auto icon = [&] { return card.findChild<QLabel *>("hotDetailIcon_label")->pixmap(Qt::ReturnByValue).toImage(); };
    const QImage defaultIcon = defaultIcon34();
    QCOMPARE(icon(), defaultIcon);
    QTRY_VERIFY_WITH_TIMEOUT(icon() != defaultIcon, 60000);
    // The web icon has to come out at the same 34 pixels as the default it replaces.
    QCOMPARE(icon().size(), QSize(34, 34));
    // Names and summaries from the server are plain text.
    HotDetailInfoForm marked;
    marked.setInfo(g_defaultIcon, "<b>x</b>", "<i>y</i>");
    QCOMPARE(marked.findChild<ElidedLabel *>("hotDetailAppName_label")->textFormat(), Qt::PlainText);
}

void TestPictureCards::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    QWidget row;
    row.setStyleSheet("background:#FFFFFF;");
    auto *layout = new QHBoxLayout(&row);
    layout->setSpacing(20);
    const QList<QPair<QString, QString>> tiles{
        {"/img/wide.png", "一个很长很长很长很长很长很长的标题"},
        {"/img/small.png", "办公软件"},
        {"/img/missing", "图片不存在"}};
    QList<PublicIconWithAppDetailForm *> forms;
    for (const auto &t : tiles) {
        auto *tile = new PublicIconWithAppDetailForm(&row);
        tile->setInfo(url(t.first), t.second, "一行简介，说明这个应用能做什么，很长很长的简介", "1");
        layout->addWidget(tile);
        forms << tile;
    }
    // A separate loop, so that all three downloads are already running when the first wait begins.
    // The missing picture ends its wait too, with the default one.
    for (PublicIconWithAppDetailForm *tile : forms)
        QTRY_VERIFY_WITH_TIMEOUT(!pictureOf(*tile).isNull(), 60000);
    WidgetShots::save(&row, "picture-tiles");
    qApp->setStyleSheet(QString());
}

ZZ_WIDGETS_TEST_MAIN(TestPictureCards)
#include "TestPictureCards.moc"
