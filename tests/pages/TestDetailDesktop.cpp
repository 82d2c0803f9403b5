// The detail page on a real X server with a window manager: screenshots for
// a person to look at (the filled page at 832 and at 1140 pixels wide, the
// comment list with "加载更多"), and the licence link handed to the desktop.
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/previewlabel.h"
#include "client/pages/detail/relatedappw.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/base/shellresources.h"
#include "client/widgets/elidedlabel.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include "client/widgets/swurllabel.h"
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Fills real detail pages from the sample server, saves pictures of them and follows the licence
// link up to the program the desktop would start. The style, font, fixture and output folder are
// prepared once; each test then builds its own SwAppDetailW, waits until it is exposed, calls
// refresh() and polls the labels until the replies have been shown. Pictures are taken with save()
// after those waits. There is no init() to reset the server between tests, so the tests that
// replace a detail reply clear the faults as their last step.
class TestDetailDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filledPage_data();
    void filledPage();
    void commentList();
    void invalidPackageAfterAValidOne();
    void licenceLink();

private:
    void save(QWidget *widget, const QString &name);

    DetailFixture fx;
    QString outDir;
};

void TestDetailDesktop::initTestCase()
{
    initShellResources();
    QFile qss(QStringLiteral(":/qss/my.qss"));
    // Without the style sheet the pages keep Qt's default look and the tests still run.
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromLatin1(qss.readAll()));
    qApp->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
    QString problem;
    QVERIFY2(fx.setUp(&problem), qPrintable(problem));
    outDir = TestEnv::binaryDir() + QStringLiteral("/screenshots/detail");
    // mkpath() also succeeds when the folder exists, so a repeated run overwrites pictures of the
    // same name.
    QVERIFY(QDir().mkpath(outDir));
}

void TestDetailDesktop::save(QWidget *widget, const QString &name)
{
    const QString path = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY(widget->grab().save(path));
    qInfo() << "saved" << path;
}

void TestDetailDesktop::filledPage_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("832") << 832;
    QTest::newRow("1140") << 1140;
}

void TestDetailDesktop::filledPage()
{
    QFETCH(int, width);
    SwAppDetailW page;
    page.resize(width, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QStringLiteral("1010"));
    // Integer division gives the number of screenshots expected in the row: 832 / 380 is 2 and
    // 1140 / 380 is 3. App 1010 must therefore have at least three.
    const int pictures = width / 380;
    QTRY_VERIFY_WITH_TIMEOUT(!page.findChild<QLabel *>("detailTop_up_name_label")->text().isEmpty(), 60000);
    // The page has to move past the zero count, so the sample app needs at least one comment.
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<QLabel *>("allCommentNumber_label")->text() != "(共 0 条)", 60000);
    auto placed = [&page] {
        // Only labels that are visible and hold a picture count, so one still waiting for its
        // download adds 0.
        int n = 0;
        // PreviewLabel has no meta-object of its own: look in its row only.
        for (PreviewLabel *l : page.findChild<QWidget *>("preview_image_widget")->findChildren<PreviewLabel *>())
            n += l->isVisible() && !l->pixmap(Qt::ReturnByValue).isNull();
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(placed(), pictures, 60000);
    for (relatedAppW *card : page.findChildren<relatedAppW *>())
        QTRY_VERIFY_WITH_TIMEOUT(!card->findChild<ElidedLabel *>("name_label")->rawText().isEmpty(), 60000);
    // No check below looks at these icons, so a late one only changes the saved picture and a
    // fixed pause is enough.
    QTest::qWait(300); // web icons of the related cards
    save(&page, QStringLiteral("page-%1").arg(width));
    // Grabbing the contents widget itself also takes in the parts that the scroll area clips from
    // the first picture.
    save(page.findChild<QWidget *>("scrollAreaWidgetContents"), QStringLiteral("page-%1-full").arg(width));
}

void TestDetailDesktop::commentList()
{
    SwAppDetailW page;
    page.resize(832, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QStringLiteral("1009"));
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QLabel *>("allCommentNumber_label")->text(),
                              QStringLiteral("(共 6 条)"), 60000);
    // The total was waited for first, so the comment reply has been handled by the time the button
    // is judged.
    QVERIFY(page.findChild<QWidget *>("moreComment_pushButton")->isVisible());
    save(page.findChild<QWidget *>("detailPage_allComment_widget"), QStringLiteral("comments"));
    save(page.findChild<QWidget *>("detailPage_user_comment_wrapper_widget"), QStringLiteral("comment-box"));
}

// The texts of the action faces shown in the page's header.
static QStringList shownActions(SwAppDetailW &page)
{
    auto *header = page.findChild<QWidget *>("detailTop_up_action_widget");
    QStringList out;
    for (QWidget *w : header->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget would be visible if the header were. A hidden
        // container between the two thus hides its buttons here, while the state of the window
        // does not matter.
        if (!w->isVisibleTo(header))
            continue;
        if (auto *button = qobject_cast<QPushButton *>(w))
            out << button->text();
        else if (auto *label = qobject_cast<QLabel *>(w))
            out << label->text();
    }
    return out;
}

// An app whose package name is not valid, opened right after one that
// offers "安装": the header offers nothing, the old button included.
void TestDetailDesktop::invalidPackageAfterAValidOne()
{
    SwAppDetailW page;
    page.resize(832, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QStringLiteral("1002"));
    // The button must really be there first; otherwise the empty header at the end would prove
    // nothing about removing it.
    QTRY_COMPARE_WITH_TIMEOUT(shownActions(page), QStringList{QStringLiteral("安装")}, 60000);

    const QJsonObject bad = fx.detailReply(QStringLiteral("1001"), {{"software", "Not a package!"}});
    QVERIFY(fx.serveDetail(bad));
    page.refresh(QStringLiteral("1001"));
    // The title is read from the altered reply, and its arrival on the page marks that reply as
    // handled. The header is then checked without waiting, so the old button must be gone by the
    // time the title is shown.
    const QString title = bad.value("result").toObject().value("title").toString();
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QLabel *>("detailTop_up_name_label")->text(), title, 60000);
    QCOMPARE(shownActions(page), QStringList());
    save(&page, QStringLiteral("page-invalid-package"));
    fx.server.clearFaults();
}

namespace {

// A Qt message handler is a plain function that cannot capture anything, so the messages are
// gathered at file level.
QStringList g_log;

void recordLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

} // namespace

void TestDetailDesktop::licenceLink()
{
    // The desktop opens addresses through xdg-open: a stand-in records them.
    QTemporaryDir bin;
    const QString record = bin.path() + "/opened";
    QFile script(bin.path() + "/xdg-open");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "$*" joins the arguments into one line and >> appends, so the record gets one line for each
    // call.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.toUtf8() + "'\n");
    // Linux refuses to execute a file that is still open for writing, so the script is closed
    // before it is used.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    // The record does not exist before the first call, which reads as an empty list. Skipping
    // empty parts drops the piece after the last newline, so one call counts as 1 and not 2.
    auto opened = [&record] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };

    SwAppDetailW page;
    page.resize(832, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    auto *link = page.findChild<swUrlLabel *>("protocolName_label");
    auto clickLicence = [&](const QString &address) {
        QVERIFY(fx.serveDetail(fx.detailReply("1001", {{"protocolAddress", address},
                                                       {"protocolName", "许可协议"}})));
        page.refresh("1001");
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QStringLiteral("许可协议"), 60000);
        QTest::mouseClick(link, Qt::LeftButton);
    };

    const QString https = QStringLiteral("https://licenses.example.invalid/gpl-3.0");
    clickLicence(https);
    // xdg-open runs as a process of its own, so its record may appear some time after the click.
    QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 1, 60000);
    QCOMPARE(opened().first(), https);

    // Installed only after the accepted click, so that g_log holds messages from the refused
    // addresses.
    qInstallMessageHandler(recordLog);
    for (const QString &unsafe : {QStringLiteral("file:///etc/passwd"),
                                  QStringLiteral("javascript:alert(1)"), QString()}) {
        // Cleared in each round, so the message for one address cannot stand in for the next.
        g_log.clear();
        clickLicence(unsafe);
        // contains() on a string list needs a whole entry to match, so the message must be spelled
        // exactly as it is logged.
        QVERIFY(g_log.contains(QStringLiteral("invaild address")));
    }
    qInstallMessageHandler(nullptr);
    // One more safe click: once it is recorded, the others would have been too.
    clickLicence(https + "?again");
    QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 2, 60000);
    QCOMPARE(opened(), (QStringList{https, https + "?again"}));
    qputenv("PATH", oldPath);
    fx.server.clearFaults();
}

ZZ_QTEST_X11_MAIN(TestDetailDesktop, 1920, 1080, true)
#include "TestDetailDesktop.moc"
