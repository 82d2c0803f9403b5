// The app detail page against the sample store server, offscreen: what each
// detail reply shows, the screenshot row, the column rule, related apps,
// stale replies, the licence link, the action area's own rules, and the
// comment list, rating and publishing.
#include "client/package/taskmanager.h"
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/cusprogressbar.h"
#include "client/pages/detail/previewlabel.h"
#include "client/pages/detail/relatedappw.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/swurllabel.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// These paths go as they stand to the fixture's request helpers (waitForRequests, requests,
// hasRequest, postBodies). Faults are set on the server itself and need fx.rest put in front.
const QString kDetail = QStringLiteral("/software/getSoftwareById");
const QString kComments = QStringLiteral("/software/comment/getCommentsBySoftwareId");
const QString kAdd = QStringLiteral("/software/comment/add");

// Asks for the pixmap by value. A label with no picture gives a null image, which sameImage()
// turns down when it comes first.
QImage imageOf(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// Compared premultiplied, as a pixmap holds them: premultiplying is exact on
// every processor, while going back divides, and Qt's vector path for that
// rounds differently from one processor maker to another.
bool sameImage(const QImage &a, const QImage &b)
{
    // Two null images compare equal in Qt, so without the null test a label with no picture would
    // match a resource that failed to load.
    return !a.isNull()
           && a.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  == b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The fixture and its server live as long as the test object, while each test gets a page of its
// own from init(). A typical test serves an edited detail reply or sets a fault, calls open(),
// then reads child widgets by object name and the requests the server logged. Comments come by a
// request of their own, so tests that look at comment rows wait for those separately.
class TestSwAppDetailW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void detailReplies_data();
    void detailReplies();
    void installedStates_data();
    void installedStates();
    void screenshotRow_data();
    void screenshotRow();
    void screenshotsKeepTheirOrder();
    void narrowPages();
    void columnChangeReloadsOnce();
    void relatedApps();
    void staleRepliesAreDropped();
    void noticeAndAptUpdate();
    void deleteShowsInstall();

    void commentCounts();
    void orderButtons();
    void refusals_data();
    void refusals();
    void publish();
    void publishFailures_data();
    void publishFailures();
    void ratingStaysWithItsApp();
    void retryKeepsWhatTheUserWrote();
    void serverMarkupShownAsWritten();
    void zeroRatingKeepsTheBar();

private:
    // Finds by object name and type together, so a widget of another class under the same name is
    // not found. The callers use the result unchecked: a renamed child ends the run, with this
    // warning as the last hint of which name it was. The QWidget default is enough for checks of
    // visibility, size, layout and enabled state.
    template<class T = QWidget>
    T *child(const char *name) const
    {
        T *w = page->findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning() << "no child" << name;
        return w;
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }
    bool open(const QString &id, const QString &title = QString());
    QString titleOf(const QString &id) const;
    QJsonArray freshPictures(const QString &id, int count) const;
    QList<CommentW *> commentRows() const;
    QString rowText(CommentW *row, const char *name) const;
    QList<PreviewLabel *> shownPreviews() const;
    QList<relatedAppW *> relatedCards() const;
    void setCommentText(const QString &text);
    void clickStar(int x);
    QStringList answeredDialogs(const std::function<void()> &action);

    // Shared by all tests in the run, so whatever a test writes under fx.root has to be taken away
    // by that test. Faults and the request log are reset in init().
    DetailFixture fx;
    // Replaced in init() and destroyed in cleanup(), so a widget pointer got from child() is good
    // for one test at most.
    std::unique_ptr<SwAppDetailW> page;
};

// A failed check here makes Qt Test skip the test functions, so none of them runs against a server
// that did not start. The task manager is first asked for after the fixture is up, and the result
// is dropped because the call matters only for its timing.
void TestSwAppDetailW::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(fx.setUp(&problem), qPrintable(problem));
    TaskManager::instance();
}

// Faults and log are cleared before the page is built, so nothing left by the test before reaches
// the new page. The width of 832 gives two screenshot columns, which narrowPages() and
// columnChangeReloadsOnce() take as their starting point.
void TestSwAppDetailW::init()
{
    fx.server.clearFaults();
    fx.server.clearLog();
    page.reset(new SwAppDetailW);
    page->resize(832, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), ZzWaitBounds::kMinimumMs));
}

// Qt Test calls this after a failed test too, so a log capture started by staleRepliesAreDropped()
// or publishFailures() ends even when a check returned early.
void TestSwAppDetailW::cleanup()
{
    LogLines::stop();
    page.reset();
}

// Reads what the fixture reports now, not a fixed table: with the markup fault set, the title
// returned carries the markup as well. A key that is absent anywhere on the way gives an empty
// string, not an error.
QString TestSwAppDetailW::titleOf(const QString &id) const
{
    return fx.detailReply(id).value("result").toObject().value("title").toString();
}

// The app's first screenshot addresses, made new to the picture cache (the
// server ignores the query), so that every test fetches its own.
QJsonArray TestSwAppDetailW::freshPictures(const QString &id, int count) const
{
    // Static, so the number grows over the whole run and not per test: the first call adds
    // ?fresh=1 to its addresses, the next call ?fresh=2, also between two data rows of the same
    // test.
    static int serial = 0;
    ++serial;
    const QJsonArray all = fx.detailReply(id).value("result").toObject().value("imgList").toArray();
    QJsonArray fresh;
    // Asking for more pictures than the app has gives those it has, and 0 gives an empty list,
    // which the "none" row of screenshotRow() needs.
    for (int i = 0; i < count && i < all.size(); ++i)
        fresh << QStringLiteral("%1?fresh=%2").arg(all.at(i).toString()).arg(serial);
    return fresh;
}

// Opens an app and waits until its facts are shown.
bool TestSwAppDetailW::open(const QString &id, const QString &title)
{
    // A test that serves a changed title passes it in, since the wait below compares with exactly
    // this text.
    const QString expected = title.isEmpty() ? titleOf(id) : title;
    // Cleared before the refresh, so request counts taken after open() start with this opening.
    // publishFailures() relies on that when it expects one comment request in all.
    fx.server.clearLog();
    page->refresh(id);
    // The title label alone ends the wait. Comments, pictures and related cards may still be on
    // their way when this returns true.
    return QTest::qWaitFor([&] { return text("detailTop_up_name_label") == expected; }, 60000);
}

// Gives the rows in the order they are shown, as the widgets themselves. Tests compare these
// pointers to prove that a row was kept and not built anew with the same text.
QList<CommentW *> TestSwAppDetailW::commentRows() const
{
    // The list holds the rows page by page, each page in a block of its own.
    QList<CommentW *> rows;
    QLayout *list = child<QWidget>("comment_widget")->layout();
    for (int i = 0; i < list->count(); ++i) {
        // The widget is null for layout items such as spacers, hence the test of block in the
        // inner loop.
        QWidget *block = list->itemAt(i)->widget();
        for (int k = 0; block && block->layout() && k < block->layout()->count(); ++k) {
            // The cast passes over anything in a block that is not a comment row.
            if (auto *row = qobject_cast<CommentW *>(block->layout()->itemAt(k)->widget()))
                rows << row;
        }
    }
    return rows;
}

// Searches below the row and not below the page, because each row uses the same object names and a
// search from the page would not tell them apart.
QString TestSwAppDetailW::rowText(CommentW *row, const char *name) const
{
    return row->findChild<QLabel *>(QLatin1String(name))->text();
}

// isVisibleTo() leaves out labels that are hidden below the page, whether or not they are scrolled
// into view. The order is that of the child list, which screenshotsKeepTheirOrder() matches with
// the order of the pictures in the reply.
QList<PreviewLabel *> TestSwAppDetailW::shownPreviews() const
{
    QList<PreviewLabel *> shown;
    for (PreviewLabel *label : child<QWidget>("preview_image_widget")->findChildren<PreviewLabel *>()) {
        if (label->isVisibleTo(page.get()))
            shown << label;
    }
    return shown;
}

// The cards come in child order. relatedApps() takes card i for entry i of the reply and checks
// its grid cell and texts against that.
QList<relatedAppW *> TestSwAppDetailW::relatedCards() const
{
    return child<QWidget>("releatedApp_widget")->findChildren<relatedAppW *>();
}

void TestSwAppDetailW::setCommentText(const QString &text)
{
    child<QPlainTextEdit>("comment_plainTextEdit")->setPlainText(text);
}

// The x is in the bar's own pixels and decides the rating: 60 gives 70, 20 gives 20, and 3 gives
// no rating at all. An accepted click disables the bar, so a second call on the same app would not
// change the value.
void TestSwAppDetailW::clickStar(int x)
{
    QTest::mouseClick(child<CusProgressBar>("userStarBar"), Qt::LeftButton, Qt::NoModifier, QPoint(x, 8));
}

QStringList TestSwAppDetailW::answeredDialogs(const std::function<void()> &action)
{
    // Has to exist before the action runs, as a dialog opened inside it would otherwise wait for
    // an answer. This suits dialogs that come up during the action itself. publish() and
    // publishFailures() hold a responder of their own, because their dialog comes with the
    // server's reply, after the click has returned.
    DialogResponder responder;
    action();
    return responder.dialogs;
}

// ---- the facts -------------------------------------------------------------

void TestSwAppDetailW::detailReplies_data()
{
    // Holds just the keys in which a row differs; detailReplies() lays them over a common base.
    // Rows that do not name isSign therefore count as not signed, with an empty signer and the
    // cross.
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("logShown");
    QTest::addColumn<bool>("authorShown");

    // A signed app with an empty department still shows a signer, the built-in name expected here.
    QTest::newRow("signed, no signer") << QJsonObject{{"isSign", 1}, {"signDept", ""}}
                                       << "Tolvane" << true << true << true;
    QTest::newRow("signed by") << QJsonObject{{"isSign", 1}, {"signDept", "示例认证中心"}}
                               << "示例认证中心" << true << true << true;
    // The department is filled in on purpose: it must stay blank on the page when the app is not
    // signed.
    QTest::newRow("not signed") << QJsonObject{{"isSign", 0}, {"signDept", "示例认证中心"}}
                                << "" << false << true << true;
    // An empty log hides both the history block and the time of the update.
    QTest::newRow("no update log") << QJsonObject{{"updateLog", ""}} << "" << false << false << true;
    // An empty auditor hides label_3, which goes with the auditor's name.
    QTest::newRow("no author") << QJsonObject{{"auditor", ""}} << "" << false << true << false;
    QTest::newRow("markup") << QJsonObject{{"title", "<b>粗</b><img src=x>"},
                                           {"description", "<i>介绍</i>"},
                                           {"cversion", "<u>1.0</u>"},
                                           {"protocolName", "<a href='x'>GPL</a>"},
                                           {"auditor", "<s>审核</s>"}}
                            << "" << false << true << true;
}

void TestSwAppDetailW::detailReplies()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, signer);
    QFETCH(bool, isSigned);
    QFETCH(bool, logShown);
    QFETCH(bool, authorShown);

    QJsonObject base{{"isSign", 0}, {"isUserCheck", 1}, {"totalDownloadedCount", 123456789},
                     {"size", 1536}, {"updatedTime2", "2024-05-01"}};
    // insert() replaces a key that is already there, so a row's isSign of 1 wins over the base's
    // 0.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        base.insert(it.key(), it.value());
    const QJsonObject reply = fx.detailReply("1001", base);
    const QJsonObject app = reply.value("result").toObject();
    QVERIFY(fx.serveDetail(reply));
    // The served title is passed along because the markup row changes it, and waiting for the
    // sample title would run into the timeout.
    QVERIFY(open("1001", app.value("title").toString()));

    QCOMPARE(text("detailTop_up_version_label"), app.value("cversion").toString());
    QCOMPARE(text("detailPage_cateDesc_label"), app.value("categoryName").toString());
    // Large counts are shown in units of ten thousand, cut and not rounded: 123456789 / 10000 is
    // 12345.6, shown as 12345.
    QCOMPARE(text("detailPageDownloadTotal_label"), QStringLiteral("12345 万+"));
    // 1536 bytes divided by 1024 is 1.5, shown with two decimals.
    QCOMPARE(text("detailPageSizeTotal_label"), QStringLiteral("1.50 KB"));
    QCOMPARE(text("detailPagedateShow_label"), QStringLiteral("2024-05-01"));
    QCOMPARE(text("appSummeryIntroduce_label"), app.value("description").toString());
    QCOMPARE(text("signDept_label"), signer);
    QCOMPARE(text("auditor_label"), app.value("auditor").toString());
    QCOMPARE(text("protocolName_label"), app.value("protocolName").toString());
    // Both pictures come from the resources set up in initTestCase(). The base sets isUserCheck to
    // 1 and no row changes it, so that label shows the tick in each row while the signature label
    // follows isSigned.
    const QImage tick(QStringLiteral(":/image/right_gou.png"));
    const QImage cross(QStringLiteral(":/image/new_download_delete-icon.png"));
    QVERIFY(sameImage(imageOf(child<QLabel>("isSign_label")), isSigned ? tick : cross));
    QVERIFY(sameImage(imageOf(child<QLabel>("isUserCheck_label")), tick));
    QCOMPARE(child<QWidget>("updateHistory_wrap_widget")->isVisibleTo(page.get()), logShown);
    QCOMPARE(child<QWidget>("updateLogTime_label")->isVisibleTo(page.get()), logShown);
    QCOMPARE(child<QWidget>("label_3")->isVisibleTo(page.get()), authorShown);

    // Outside text is never read as markup.
    for (const char *name : {"detailTop_up_name_label", "detailTop_up_version_label",
                             "detailPage_cateDesc_label", "appSummeryIntroduce_label",
                             "updateLog_label", "updateLogTime_label", "signDept_label",
                             "auditor_label", "protocolName_label", "detailPagedateShow_label"})
        QCOMPARE(child<QLabel>(name)->textFormat(), Qt::PlainText);
}

void TestSwAppDetailW::installedStates_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown");
    // The method of the reply matters once the package is installed: with 3 the area says 已安装
    // (installed), with 1 it offers 打开 (open). A failed removal goes back to 安装 (install).
    QTest::newRow("installed, nothing to open") << 3 << int(TaskInstalled) << "已安装";
    QTest::newRow("installed") << 1 << int(TaskInstalled) << "打开";
    QTest::newRow("installing") << 1 << int(TaskInstalling) << "安装中...";
    QTest::newRow("removing") << 1 << int(TaskRemoving) << "卸载中...";
    QTest::newRow("remove failed") << 1 << int(TaskRemoveFailed) << "安装";
}

void TestSwAppDetailW::installedStates()
{
    QFETCH(int, method);
    QFETCH(int, state);
    QFETCH(QString, shown);
    QVERIFY(fx.serveDetail(fx.detailReply("1002", {{"method", method}})));
    QVERIFY(open("1002"));
    // The task manager's signal names a package by its software value, not by the app id the page
    // was opened with.
    const QString pkg = fx.detailReply("1002").value("result").toObject().value("software").toString();
    auto *header = child<QWidget>("detailTop_up_action_widget");
    // Before any signal arrives the area offers the install, whatever the method, so each change
    // seen further down comes from the emitted state.
    QCOMPARE(page->findChild<QPushButton *>("detailAction_pushButton")->text(), QStringLiteral("安装"));

    // Emitting the manager's signal by hand puts the area into a state without running a package
    // job.
    emit TaskManager::instance()->dataChanged(pkg, state, 0, 0);
    // Another package leaves the area alone.
    emit TaskManager::instance()->dataChanged(QStringLiteral("zz-other"), TaskDownloading, 5, 0);
    // Collects the labels and buttons visible inside the header's action widget. Demanding exactly
    // one shows that the new face came and that the former one is gone.
    auto visibleFaces = [header] {
        QList<QWidget *> faces;
        for (QWidget *w : header->findChildren<QWidget *>()) {
            if (w->isVisibleTo(header) && (qobject_cast<QLabel *>(w) || qobject_cast<QPushButton *>(w)))
                faces << w;
        }
        return faces;
    };
    // Tried repeatedly, so the event loop can finish replacing the old face before the count is
    // judged.
    QTRY_COMPARE(visibleFaces().size(), 1);
    QWidget *face = visibleFaces().first();
    // Sizes given in a style sheet reach the widget when it is polished. Without this call
    // minimumSize() might be read too early.
    face->ensurePolished();
    if (auto *button = qobject_cast<QPushButton *>(face)) {
        QCOMPARE(button->text(), shown);
        QCOMPARE(button->minimumSize(), QSize(80, 30));
    } else {
        auto *label = qobject_cast<QLabel *>(face);
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        if (shown == "已安装")
            QVERIFY(label->styleSheet().contains("23px"));
    }
}

// ---- screenshots -------------------------------------------------------------

void TestSwAppDetailW::screenshotRow_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<bool>("stretch");
    // At a width of 800 two pictures fit. Three pictures fill the row: the third is left out, the
    // gap is 40 and nothing stretches. With one or none the gap is 20 and a stretch ends the row,
    // taking up the room left.
    QTest::newRow("three") << 3 << 2 << 40 << false;
    QTest::newRow("one") << 1 << 1 << 20 << true;
    QTest::newRow("none") << 0 << 0 << 20 << true;
}

void TestSwAppDetailW::screenshotRow()
{
    QFETCH(int, pictures);
    QFETCH(int, shown);
    QFETCH(int, spacing);
    QFETCH(bool, stretch);
    child<QWidget>("preview_image_widget")->setFixedWidth(800);
    // The reply is served after the new width has taken effect, so the number of columns is worked
    // out from 800 and not from the width the window happened to give.
    QTRY_COMPARE(child<QWidget>("preview_image_widget")->width(), 800);

    QVERIFY(fx.serveDetail(fx.detailReply("1001", {{"imgList", freshPictures("1001", pictures)}})));
    QVERIFY(open("1001"));

    QCOMPARE(shownPreviews().size(), shown);
    auto *row = qobject_cast<QHBoxLayout *>(child<QWidget>("preview_image_widget")->layout());
    QCOMPARE(row->spacing(), spacing);
    QCOMPARE(row->itemAt(row->count() - 1)->spacerItem() != nullptr, stretch);
    // The pictures are awaited before the requests are counted, since a count taken earlier could
    // miss one still to be sent.
    for (PreviewLabel *label : shownPreviews())
        QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);
    // Adds 1 for each logged path that begins with the screenshot folder. Equality with shown
    // proves that a picture with no place in the row is not fetched, and needs the fresh
    // addresses, as a cached picture would leave no request.
    int requested = 0;
    for (const QJsonValue &v : fx.server.requestLog())
        requested += v.toObject().value("path").toString().startsWith("/images/screenshots/");
    QCOMPARE(requested, shown);
}

void TestSwAppDetailW::screenshotsKeepTheirOrder()
{
    const QJsonArray list = freshPictures("1001", 3);
    // path() drops the ?fresh= query, because faults and direct requests on the server go by the
    // bare path.
    const QString first = QUrl(list.at(0).toString()).path();
    const QString second = QUrl(list.at(1).toString()).path();
    // The first picture is held back 1.5 seconds so the second arrives before it. A page that
    // filled its labels in order of arrival would swap them.
    QVERIFY(fx.server.setFault(first, "delay", 1500));
    QVERIFY(fx.serveDetail(fx.detailReply("1001", {{"imgList", list}})));
    QVERIFY(open("1001"));
    const QList<PreviewLabel *> labels = shownPreviews();
    QCOMPARE(labels.size(), 2);
    for (PreviewLabel *label : labels)
        QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);

    const QList<QString> paths{first, second};
    for (int i = 0; i < 2; ++i) {
        QByteArray png;
        QCOMPARE(fx.server.request("GET", paths.at(i), &png), 200);
        // Has to scale just as the page does, to the label's size with the fast method, because
        // the pixels below are compared for exact equality.
        const QImage expected = QImage::fromData(png).scaled(labels.at(i)->size(), Qt::IgnoreAspectRatio,
                                                             Qt::FastTransformation);
        const QImage shown = imageOf(labels.at(i));
        // One point near each of two opposite corners and one between them. They need a label of
        // at least 361 by 221 pixels, so a smaller preview size means moving them.
        for (const QPoint &p : {QPoint(20, 20), QPoint(190, 119), QPoint(360, 220)})
            QCOMPARE(QColor(shown.pixel(p)).rgb(), QColor(expected.pixel(p)).rgb());
    }
}

void TestSwAppDetailW::narrowPages()
{
    QVERIFY(open("1001"));
    // Window width and expected columns. Each step changes the count from the one before, starting
    // at the two columns of 832; a step that kept the count would bring no reload, and the wait
    // for a request would fail.
    const QList<QPair<int, int>> steps{{300, 1}, {832, 2}, {700, 1}};
    for (const auto &step : steps) {
        fx.server.clearLog();
        page->resize(step.first, 700);
        QVERIFY(fx.waitForRequests(kDetail, 1));
        // A reload keeps the page as it is until the reply lays it out anew.
        QTRY_COMPARE_WITH_TIMEOUT(shownPreviews().size(), step.second, 60000);
        QCOMPARE(text("detailTop_up_name_label"), titleOf("1001"));
        for (PreviewLabel *label : shownPreviews())
            QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);
    }
}

// A resize to another screenshot column count reloads the app shown once,
// the way a retry does: the comment being written, its rating, the comments
// shown (a second page here) and the scroll position stay.
void TestSwAppDetailW::columnChangeReloadsOnce()
{
    // The low window makes the page scroll, which the check of the scroll position needs.
    page->resize(832, 500);
    QVERIFY(open("1009"));
    // App 1009 has six comments and a page holds five, so one more page brings the list to six.
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 5, 60000);
    child<QPushButton>("moreComment_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 6, 60000);
    const QList<CommentW *> rows = commentRows();
    auto *bar = child<CusProgressBar>("userStarBar");
    auto *box = child<QPlainTextEdit>("comment_plainTextEdit");
    auto *area = child<QScrollArea>("appDetail_scrollArea");
    clickStar(60);
    setCommentText(QStringLiteral("写了一半的评论"));
    // Scrolls down to the rating bar so that the position to be kept is not 0, which a page thrown
    // back to the top would match by accident.
    area->ensureWidgetVisible(bar);
    const int place = area->verticalScrollBar()->value();
    QVERIFY(place > 0);

    // From here on the log holds what the resizes cause and nothing of the opening or the second
    // comment page.
    fx.server.clearLog();
    page->resize(900, 500);  // still two columns
    page->resize(1600, 500); // four
    page->resize(1140, 500); // three, before the reload for four is due
    QVERIFY(fx.waitForRequests(kDetail, 1));
    QTRY_COMPARE_WITH_TIMEOUT(shownPreviews().size(), 3, 60000);
    for (PreviewLabel *label : shownPreviews())
        QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);
    // Counted after the pictures are in, so a separate reload for the four columns passed through
    // would have had time to show up.
    QCOMPARE(fx.requests(kDetail).size(), 1);
    QCOMPARE(fx.requests(kDetail).first().queryItemValue("id"), QStringLiteral("1009"));
    QCOMPARE(text("detailTop_up_name_label"), titleOf("1009"));
    QCOMPARE(box->toPlainText(), QStringLiteral("写了一半的评论"));
    QCOMPARE(bar->value(), 70);
    QVERIFY(!bar->isEnabled());
    QCOMPARE(area->verticalScrollBar()->value(), place);
    // Compares widget pointers: the rows have to be the same objects, not new ones with the same
    // text.
    QCOMPARE(commentRows(), rows);
    QCOMPARE(fx.requests(kComments).size(), 0);
    WidgetShots::save(page.get(), QStringLiteral("detail-comment-kept-after-resize"));
}

// ---- related apps ----------------------------------------------------------------

void TestSwAppDetailW::relatedApps()
{
    QJsonArray related;
    // Seven apps make two full rows of three and one card over, so the grid rule and the dividing
    // line are both tested at an uneven end.
    for (int id = 1002; id <= 1008; ++id) {
        const QJsonObject app = fx.detailReply(QString::number(id)).value("result").toObject();
        // The key descripion is spelled the way the page reads it. The spaces in front and the
        // second line are added so the test can see them removed.
        related << QJsonObject{{"id", app.value("id")}, {"iconPath", app.value("iconPath")},
                               {"title", app.value("title")},
                               {"descripion", "  " + app.value("description").toString() + "\n第二行"},
                               {"software", app.value("software")}};
    }
    QVERIFY(fx.serveDetail(fx.detailReply("1001", {{"relatedList", related}})));
    QVERIFY(open("1001"));

    const QList<relatedAppW *> cards = relatedCards();
    QCOMPARE(cards.size(), 7);
    auto *grid = qobject_cast<QGridLayout *>(child<QWidget>("releatedApp_widget")->layout());
    for (int i = 0; i < 7; ++i) {
        relatedAppW *card = cards.at(i);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(card), &row, &column, &rowSpan, &columnSpan);
        // Three cards to a row, filled from the left: card 5 sits in row 1, column 2.
        QCOMPARE(QPoint(row, column), QPoint(i / 3, i % 3));
        // The line shows where another card lies below, that is while i + 3 < 7. Card 3 has card 6
        // under it and keeps its line; card 4 has none. isHidden() reads the widget's own flag,
        // whatever its parents show.
        QCOMPARE(card->findChild<QWidget *>("spiter_line")->isHidden(), i >= 4);
        const QJsonObject app = related.at(i).toObject();
        QTRY_COMPARE_WITH_TIMEOUT(card->findChild<ElidedLabel *>("name_label")->rawText(),
                                  app.value("title").toString(), 60000);
        // The card shows the text trimmed and cut to its first line. Trimming comes first, so a
        // leading line break could not leave an empty line.
        QCOMPARE(card->findChild<ElidedLabel *>("shortDesc_label")->rawText(),
                 app.value("descripion").toString().trimmed().section('\n', 0, 0));
    }

    // "详情" shows that app in this page.
    fx.server.clearFaults();
    fx.server.clearLog();
    // The list starts at 1002, so the card at index 2 is app 1004.
    cards.at(2)->findChild<QPushButton *>("pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(text("detailTop_up_name_label"), titleOf("1004"), 60000);
    QVERIFY(fx.hasRequest(kDetail, {{"id", "1004"}}));
}

// ---- stale replies ------------------------------------------------------------------

void TestSwAppDetailW::staleRepliesAreDropped()
{
    // Capture starts before the first request, because the log line about the dropped reply is the
    // sign that the late reply really came in.
    LogLines::start();
    // App A's comment reply comes back well before its detail reply, and
    // both after app B has been opened.
    QVERIFY(fx.server.setFault(fx.rest + kComments, "delay", 500));
    QVERIFY(fx.server.setFault(fx.rest + kDetail, "delay", 1500));
    page->refresh("1009");
    // Both requests must have reached the server before the faults are cleared. One arriving
    // afterwards would be answered without delay, and nothing would be stale.
    QVERIFY(fx.waitForRequests(kDetail, 1));
    QVERIFY(fx.waitForRequests(kComments, 1));
    fx.server.clearFaults();

    page->refresh("1001");
    QTRY_COMPARE_WITH_TIMEOUT(text("detailTop_up_name_label"), titleOf("1001"), 60000);
    // Without this wait the test could end before the reply held for 1.5 seconds arrives, and
    // would pass having shown nothing. The title is then compared a second time, after that reply.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines::contain("reply for app \"1009\" dropped"), 60000);
    QCOMPARE(text("detailTop_up_name_label"), titleOf("1001"));
    // The total tells the two apps apart: 1001 has five comments, 1009 has six.
    QCOMPARE(text("allCommentNumber_label"), QStringLiteral("(共 5 条)"));
    const QList<CommentW *> rows = commentRows();
    QCOMPARE(rows.size(), 5);
    QByteArray body;
    // Asks the server directly with the order, page and size the page uses on opening, so the
    // expected rows come in the same sequence.
    fx.server.request("GET", fx.rest + kComments + "?orderWay=2&pageNo=1&pageSize=5&softwareId=1001", &body);
    const QJsonArray expected = QJsonDocument::fromJson(body).object().value("result").toObject()
                                    .value("records").toArray();
    // The server sends comment text percent-encoded, so it is decoded before it is compared with
    // what the row shows.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rowText(rows.at(i), "commet_label"),
                 QUrl::fromPercentEncoding(expected.at(i).toObject().value("content").toString().toUtf8()));
}

// ---- action area rules (the task manager's full runs: TestDetailActions) ----------------

void TestSwAppDetailW::noticeAndAptUpdate()
{
    // Counts task changes from the start. A count still at 0 after a click shows that the dialog
    // stopped the install before any task was reported.
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    QVERIFY(open("1013"));
    auto *install = page->findChild<QPushButton *>("detailAction_pushButton");
    QCOMPARE(install->text(), QStringLiteral("安装"));
    const QString notice = fx.detailReply("1013").value("result").toObject().value("exceptionDesc").toString();
    QVERIFY(!notice.isEmpty());
    QStringList dialogs = answeredDialogs([install] { install->click(); });
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().contains(QStringLiteral("提示")), qPrintable(dialogs.first()));
    // The dialog's text holds the notice HTML-escaped, so the expected text is escaped too. Just
    // the first line of the notice is looked for.
    QVERIFY2(dialogs.first().contains(notice.section('\n', 0, 0).toHtmlEscaped()), qPrintable(dialogs.first()));
    QCOMPARE(changes.count(), 0);

    // A refresh of the package lists holds a lock: the install waits for it.
    QVERIFY(fx.root->writeFile("/proc/4242/cmdline", QByteArray("apt-get\0update\0", 15)));
    // The process number 4242 ties this lock to the cmdline written above; the two files have to
    // agree on it.
    QVERIFY(fx.root->writeFile("/proc/locks", "1: POSIX  ADVISORY  WRITE 4242 08:01:5678 0 EOF\n"));
    QVERIFY(open("1002"));
    // Looked up again after another app was opened, so the test does not lean on the earlier
    // button still being the one in use.
    install = page->findChild<QPushButton *>("detailAction_pushButton");
    dialogs = answeredDialogs([install] { install->click(); });
    // Removed before the checks, because a failed QCOMPARE returns at once and would leave the
    // lock in the shared fixture for the tests that follow.
    QDir(fx.root->path("/proc")).removeRecursively();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().contains(QStringLiteral("正在更新源，请稍候...")), qPrintable(dialogs.first()));
    QCOMPARE(changes.count(), 0);
}

void TestSwAppDetailW::deleteShowsInstall()
{
    QVERIFY(open("1002"));
    const QString pkg = fx.detailReply("1002").value("result").toObject().value("software").toString();
    auto *area = page->findChild<AppActionArea *>();
    emit TaskManager::instance()->dataChanged(pkg, TaskDownloading, 30, 0);
    // The download state replaces the install button by a ring, so the ring is awaited before it
    // is read.
    QTRY_VERIFY(area->ring());
    RingProcessButton *ring = area->ring();
    QCOMPARE(ring->progress(), 30.0f);
    // Progress keeps the ring; a pause turns its icon to continue.
    emit TaskManager::instance()->dataChanged(pkg, TaskDownloading, 55, 0);
    // The pause reports a progress of 0, yet the ring must stay at 55: a pause changes the icon
    // and not the progress.
    emit TaskManager::instance()->dataChanged(pkg, TaskPaused, 0, 0);
    QCOMPARE(area->ring(), ring);
    QCOMPARE(ring->progress(), 55.0f);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));

    area->findChild<QPushButton *>("delete_pushButton")->click();
    // findChild() also finds hidden widgets, so the ring has to be gone from the area, not merely
    // out of sight.
    QTRY_VERIFY(!area->findChild<RingProcessButton *>());
    QTRY_COMPARE(page->findChild<QPushButton *>("detailAction_pushButton")->text(), QStringLiteral("安装"));
}

// ---- comments ------------------------------------------------------------------------------

void TestSwAppDetailW::commentCounts()
{
    // App 1001 has exactly one full page of five. The page must see from the total that nothing
    // follows, and show the closing text in place of the button for more.
    QVERIFY(open("1001"));
    QTRY_COMPARE_WITH_TIMEOUT(text("allCommentNumber_label"), QStringLiteral("(共 5 条)"), 60000);
    QCOMPARE(commentRows().size(), 5);
    QCOMPARE(text("overComment_label"), QStringLiteral("已显示全部评论"));
    QVERIFY(child<QWidget>("overComment_label")->isVisibleTo(page.get()));
    QVERIFY(!child<QWidget>("moreComment_pushButton")->isVisibleTo(page.get()));

    QVERIFY(open("1009"));
    QTRY_COMPARE_WITH_TIMEOUT(text("allCommentNumber_label"), QStringLiteral("(共 6 条)"), 60000);
    QVERIFY(child<QWidget>("moreComment_pushButton")->isVisibleTo(page.get()));
    QVERIFY(!child<QWidget>("overComment_label")->isVisibleTo(page.get()));
    // Kept so that the check after loading can show that page 2 was added below these rows without
    // rebuilding them.
    const QList<CommentW *> first = commentRows();
    QCOMPARE(first.size(), 5);
    // Clicks while the next page is on its way ask nothing more.
    QVERIFY(fx.server.setFault(fx.rest + kComments, "hold"));
    fx.server.clearLog();
    for (int i = 0; i < 3; ++i)
        child<QPushButton>("moreComment_pushButton")->click();
    QVERIFY(fx.waitForRequests(kComments, 1));
    QVERIFY(fx.server.setFault(fx.rest + kComments, "none"));
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 6, 60000);
    QCOMPARE(fx.requests(kComments).size(), 1);
    QCOMPARE(commentRows().mid(0, 5), first);
    // The one request that went out is for page 2 of this app.
    QVERIFY(fx.hasRequest(kComments, {{"softwareId", "1009"}, {"pageNo", "2"}}));
    QCOMPARE(text("overComment_label"), QStringLiteral("已显示全部评论"));
    QVERIFY(!child<QWidget>("moreComment_pushButton")->isVisibleTo(page.get()));
    // Names are masked; the like counts are the server's.
    QByteArray body;
    fx.server.request("GET", fx.rest + kComments + "?orderWay=2&pageNo=2&pageSize=5&softwareId=1009", &body);
    const QJsonObject last = QJsonDocument::fromJson(body).object().value("result").toObject()
                                 .value("records").toArray().first().toObject();
    // The expected name goes through the same maskUserName() as the row, so this shows that
    // masking is applied, not how it masks.
    QCOMPARE(rowText(commentRows().last(), "userName_label"), maskUserName(last.value("username").toString()));
    QCOMPARE(rowText(commentRows().last(), "likeNumber_label"), QString::number(last.value("likeNum").toInt()));
}

void TestSwAppDetailW::orderButtons()
{
    QVERIFY(open("1009"));
    QVERIFY(fx.waitForRequests(kComments, 1));
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 5, 60000);
    fx.server.clearLog();
    auto *newest = child<QPushButton>("detailPage_allComment_title_new_pushButton");
    auto *hottest = child<QPushButton>("detailPage_allComment_title_hot_pushButton");
    newest->click();
    // The second click on the order already chosen must send nothing. The total of three requests
    // at the end of the test would show it if it did.
    newest->click();
    QVERIFY(fx.waitForRequests(kComments, 1));
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 5, 60000);
    // Blue marks the order in use and dark grey the other one.
    QVERIFY(newest->styleSheet().contains("#007AFF"));
    QVERIFY(hottest->styleSheet().contains("#333333"));
    // Newest first: the sample comments of 1009 grow older down the list.
    QCOMPARE(rowText(commentRows().first(), "time_label"), QStringLiteral("2024-06-10 05:09:00"));

    child<QPushButton>("moreComment_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 6, 60000);
    hottest->click();
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 5, 60000);
    // The three are newest page 1, newest page 2 from the button for more, and hottest page 1.
    // Choosing an order starts the list again at page 1, hence six rows going back to five.
    QCOMPARE(fx.requests(kComments).size(), 3);
    QVERIFY(fx.hasRequest(kComments, {{"orderWay", "1"}, {"pageNo", "1"}}));
    QVERIFY(fx.hasRequest(kComments, {{"orderWay", "1"}, {"pageNo", "2"}}));
    QVERIFY(fx.hasRequest(kComments, {{"orderWay", "2"}, {"pageNo", "1"}}));
    QVERIFY(hottest->styleSheet().contains("#007AFF"));
}

// Markup in any text of the server (title, description, update log,
// related apps, comments) is shown as written: never a live link or a
// picture loaded from a path.
void TestSwAppDetailW::serverMarkupShownAsWritten()
{
    const QString markup = QStringLiteral("<u>标</u><img src='/etc/x.png'>");
    // The wildcard covers the whole service, so the details, the comments and the related apps all
    // carry the markup.
    QVERIFY(fx.server.setMarkupFault(fx.rest + "/*", markup));
    QVERIFY(open("1003", titleOf("1003")));
    // Proves that the fault is at work. If the texts came without markup, the empty list at the
    // end would mean nothing.
    QVERIFY(titleOf("1003").endsWith(markup));
    QTRY_VERIFY_WITH_TIMEOUT(!commentRows().isEmpty(), 60000);
    // Comments and related cards are awaited before the scan, which would otherwise look at a page
    // not yet filled.
    QTRY_VERIFY_WITH_TIMEOUT(rowText(commentRows().first(), "commet_label").endsWith(markup), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!relatedCards().isEmpty(), 60000);
    // Returns the places where the markup was rendered instead of shown, so an empty list is the
    // pass and its entries are the failure message.
    const QStringList rendered = WidgetTestKit::markupRendered(page.get(), markup);
    QVERIFY2(rendered.isEmpty(), qPrintable(rendered.join('\n')));
}

void TestSwAppDetailW::refusals_data()
{
    QTest::addColumn<QString>("comment");
    // A value of -1 means that no star is clicked.
    QTest::addColumn<int>("starX");
    QTest::addColumn<QString>("said");
    // The two messages say that the comment must not be empty and that no rating was given. Their
    // commas differ, full-width here and plain in the last row, and the texts are matched exactly.
    QTest::newRow("empty") << "" << 60 << "发布失败，评论内容不能为空";
    QTest::newRow("blanks only") << " \n\t " << 60 << "发布失败，评论内容不能为空";
    QTest::newRow("no rating") << "不错" << -1 << "发布失败,您还没有评分";
}

void TestSwAppDetailW::refusals()
{
    QFETCH(QString, comment);
    QFETCH(int, starX);
    QFETCH(QString, said);
    QVERIFY(open("1003"));
    if (starX >= 0)
        clickStar(starX);
    setCommentText(comment);
    const QStringList dialogs = answeredDialogs([this] { child<QPushButton>("issue_pushButton")->click(); });
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().contains("失败") && dialogs.first().contains(said), qPrintable(dialogs.first()));
    // The text stays as typed, blanks included, so a refusal costs the user nothing.
    QCOMPARE(child<QPlainTextEdit>("comment_plainTextEdit")->toPlainText(), comment);
    // Gives a comment sent by mistake the time to reach the server before the log is checked for
    // none.
    QTest::qWait(100);
    QVERIFY(fx.postBodies(kAdd).isEmpty());
}

void TestSwAppDetailW::publish()
{
    QVERIFY(open("1003"));
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 2, 60000);
    child<QPushButton>("detailPage_allComment_title_new_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 2, 60000);
    clickStar(60);
    // The rating can be given once: the first accepted click locks the bar.
    QVERIFY(!child<QWidget>("userStarBar")->isEnabled());
    // Blanks at both ends, a percent sign and a plus are what form encoding easily spoils: a bare
    // plus is read as a space and a percent sign as the start of an escape. The same text has to
    // come back in the post and in the new row.
    const QString comment = QStringLiteral("  很好用 100%+1  ");
    setCommentText(comment);
    fx.server.clearLog();

    // Lives to the end of the test, because the dialog opens when the server's reply comes in,
    // after click() has returned.
    DialogResponder responder;
    child<QPushButton>("issue_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(responder.dialogs.size(), 1, 60000);
    QVERIFY2(responder.dialogs.first().contains("成功") && responder.dialogs.first().contains("评论发布成功"),
             qPrintable(responder.dialogs.first()));
    const QList<QUrlQuery> posts = fx.postBodies(kAdd);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().queryItemValue("content", QUrl::FullyDecoded), comment);
    // The bar runs in tens and the server takes the tenth part: a click at 60 gives 70 on the bar
    // and 7 in the post.
    QCOMPARE(posts.first().queryItemValue("star"), QStringLiteral("7"));
    QCOMPARE(posts.first().queryItemValue("softwareId"), QStringLiteral("1003"));
    // Both fields must be sent, though empty. The row for such a comment then shows 匿名用户
    // (anonymous user).
    QVERIFY(posts.first().hasQueryItem("userId") && posts.first().queryItemValue("userId").isEmpty());
    QVERIFY(posts.first().hasQueryItem("username") && posts.first().queryItemValue("username").isEmpty());

    // The list starts again at page 1, newest first: the new comment heads it.
    QTRY_COMPARE_WITH_TIMEOUT(text("allCommentNumber_label"), QStringLiteral("(共 3 条)"), 60000);
    QVERIFY(fx.hasRequest(kComments, {{"softwareId", "1003"}, {"orderWay", "1"}, {"pageNo", "1"}}));
    QCOMPARE(rowText(commentRows().first(), "commet_label"), comment);
    QCOMPARE(rowText(commentRows().first(), "userName_label"), QStringLiteral("匿名用户"));
    QVERIFY(child<QPlainTextEdit>("comment_plainTextEdit")->toPlainText().isEmpty());
    QVERIFY(child<QWidget>("issue_pushButton")->isEnabled());
    // The star row shows the app's new score.
    const int star = fx.detailReply("1003").value("result").toObject().value("star").toInt();
    QCOMPARE(child<QWidget>("appStar_widget")->findChildren<QPushButton *>().size(), 5);
    int full = 0;
    for (QPushButton *b : child<QWidget>("appStar_widget")->findChildren<QPushButton *>())
        full += b->property("starKind").toString() == QLatin1String("shixing_start");
    // The score counts half stars, and integer division leaves the full ones: a score of 7 means 3
    // full stars among the five buttons.
    QCOMPARE(full, star / 2);
}

void TestSwAppDetailW::publishFailures_data()
{
    // The values "500" and "nonjson" are faults the server produces itself; "body" makes it answer
    // with the bytes of the next column.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("said");
    // Failures without the server's words are told in the page's own; the
    // network layer's text, with the request's address, goes to the log.
    const QString ownWords = QStringLiteral("评论发布失败，请稍后重试");
    QTest::newRow("status 500") << "500" << QByteArray() << ownWords;
    QTest::newRow("not json") << "nonjson" << QByteArray() << ownWords;
    QTest::newRow("refusal without words") << "body" << QByteArray(R"({"code":403})") << ownWords;
    // Here the refusal is in the JSON and not in the HTTP status. The message and code are put
    // into the dialog, and the star in the result has no part in it.
    QTest::newRow("code 500") << "body" << QByteArray(R"({"code":500,"message":"busy","result":{"star":9}})")
                              << "评论发布失败：busy 500 !";
    // The server's refusal is read as written: no live link, no picture
    // loaded from a local path.
    QTest::newRow("markup refusal")
        << "body"
        << QByteArray(R"({"code":403,"message":"<a href='http://evil.invalid/'>看这里</a><img src='/etc/x.png'>"})")
        << "评论发布失败：<a href='http://evil.invalid/'>看这里</a><img src='/etc/x.png'> 403 !";
}

void TestSwAppDetailW::publishFailures()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, body);
    QFETCH(QString, said);
    QVERIFY(open("1003"));
    if (fault == "body")
        QVERIFY(fx.server.setFaultBody(fx.rest + kAdd, body));
    else
        QVERIFY(fx.server.setFault(fx.rest + kAdd, fault));
    clickStar(60);
    setCommentText(QStringLiteral("要保留的文字"));
    // Started before the click, since the log line for the failed request is written when the
    // reply comes in.
    LogLines::start();

    DialogResponder responder;
    child<QPushButton>("issue_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(responder.dialogs.size(), 1, 60000);
    const QString dialog = responder.dialogs.first();
    QVERIFY2(dialog.contains(said), qPrintable(dialog));
    // The user must not see the request's address, while the log must hold it for the status 500.
    QVERIFY2(!dialog.contains(kAdd), qPrintable(dialog));
    if (fault == "500")
        QVERIFY(LogLines::contain(fx.rest + kAdd));
    QCOMPARE(child<QPlainTextEdit>("comment_plainTextEdit")->toPlainText(), QStringLiteral("要保留的文字"));
    QVERIFY(child<QWidget>("comment_plainTextEdit")->isEnabled());
    QVERIFY(child<QWidget>("issue_pushButton")->isEnabled());
    // The rating stays and the bar stays locked, so the user can publish again without rating
    // anew.
    QCOMPARE(child<CusProgressBar>("userStarBar")->value(), 70);
    QVERIFY(!child<QWidget>("userStarBar")->isEnabled());
    // This one is from the opening. A failed post must not reload the list.
    QCOMPARE(fx.requests(kComments).size(), 1);
}

void TestSwAppDetailW::ratingStaysWithItsApp()
{
    QVERIFY(open("1003"));
    clickStar(60);
    // The rating given to 1003 must neither show on 1001 nor be sent for it, so publishing there
    // is refused as unrated.
    QVERIFY(open("1001"));
    QVERIFY(child<QWidget>("userStarBar")->isEnabled());
    QCOMPARE(child<CusProgressBar>("userStarBar")->value(), 0);
    setCommentText(QStringLiteral("不错"));
    const QStringList dialogs = answeredDialogs([this] { child<QPushButton>("issue_pushButton")->click(); });
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().contains("发布失败,您还没有评分"), qPrintable(dialogs.first()));
    QVERIFY(fx.postBodies(kAdd).isEmpty());
}

// A failed load is retried (after 1 s, then 2 s, ...) as a reload of the app
// shown: the comment being written, its rating and the scroll position
// survive a retry that fails again and the one that succeeds, and the
// comments already shown are not asked for twice. Another app starts afresh.
void TestSwAppDetailW::retryKeepsWhatTheUserWrote()
{
    QVERIFY(fx.server.setFault(fx.rest + kDetail, "500"));
    page->resize(832, 500);
    // Uses refresh() and not open(), because the title cannot arrive while the detail request
    // fails. The comments still load, by their own request.
    page->refresh("1009");
    QTRY_COMPARE_WITH_TIMEOUT(commentRows().size(), 5, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(page->isRetryPending(), 60000);
    auto *bar = child<CusProgressBar>("userStarBar");
    auto *box = child<QPlainTextEdit>("comment_plainTextEdit");
    QScrollBar *scroll = child<QScrollArea>("appDetail_scrollArea")->verticalScrollBar();
    clickStar(60);
    const int rating = bar->value();
    QVERIFY(rating > 0);
    setCommentText(QStringLiteral("写了一半的评论"));
    // Makes sure that half of the range is a real place in the page and not close to the top.
    QVERIFY(scroll->maximum() > 100);
    const int place = scroll->maximum() / 2;
    scroll->setValue(place);
    // Checks text, rating, locked bar and scroll position together, once after the failed retry
    // and once after the successful one.
    const auto kept = [&] {
        return box->toPlainText() == QStringLiteral("写了一半的评论") && bar->value() == rating
               && !bar->isEnabled() && scroll->value() == place;
    };

    // The log has not been cleared since init(), so the first load counts as one and this retry as
    // the second.
    QVERIFY(fx.waitForRequests(kDetail, 2)); // the first retry, which fails as well
    QVERIFY(kept());
    fx.server.clearFaults();
    const int blankHeight = scroll->maximum();
    QTRY_COMPARE_WITH_TIMEOUT(text("detailTop_up_name_label"), titleOf("1009"), 60000);
    // The facts make the page taller. The position is checked after that layout, the step that
    // could have moved it.
    QTRY_VERIFY_WITH_TIMEOUT(scroll->maximum() > blankHeight, 60000); // the filled page laid out
    QVERIFY(kept());
    QCOMPARE(commentRows().size(), 5);
    // One request over the first load and all the retries, so the rows were kept and not fetched
    // again.
    QCOMPARE(fx.requests(kComments).size(), 1);

    // Another app is no reload: text, rating, lock and position all go back to their starting
    // state.
    QVERIFY(open("1003"));
    QVERIFY(box->toPlainText().isEmpty());
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->isEnabled());
    QCOMPARE(scroll->value(), 0);
}

void TestSwAppDetailW::zeroRatingKeepsTheBar()
{
    QVERIFY(open("1003"));
    // A click this far left amounts to a rating of zero, which must not lock the bar as a real
    // rating does.
    clickStar(3);
    QVERIFY(child<QWidget>("userStarBar")->isEnabled());
    setCommentText(QStringLiteral("不错"));
    QStringList dialogs = answeredDialogs([this] { child<QPushButton>("issue_pushButton")->click(); });
    // value(0) gives an empty string if no dialog came up, so the check fails with a message
    // instead of reading past the end of the list.
    QVERIFY2(dialogs.value(0).contains("发布失败,您还没有评分"), qPrintable(dialogs.value(0)));
    // The bar still takes a real rating afterwards.
    clickStar(20);
    QVERIFY(!child<QWidget>("userStarBar")->isEnabled());
    QCOMPARE(child<CusProgressBar>("userStarBar")->value(), 20);
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
ZZ_TEST_MAIN(TestSwAppDetailW)
#include "TestSwAppDetailW.moc"
