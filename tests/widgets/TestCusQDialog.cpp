// The message box: buttons and results per type, growth for long texts, the
// ways out, dragging, and how it treats links and server text.
#include "client/widgets/cusqdialog.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

namespace {

// Collects the buttons by object name, button0 to button2, so list position matches the number in
// the name. Missing ones are skipped, and looking for a third lets the size check notice one too
// many. The dialog owns the buttons, so the list must not outlive it.
QList<QPushButton *> bottomButtons(const CusQDialog &dialog)
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < 3; ++i) {
        if (auto *b = dialog.findChild<QPushButton *>(QStringLiteral("button%1").arg(i)))
            buttons << b;
    }
    return buttons;
}

// Runs exec() and, once the dialog is up, lets `action` end it.
int execWith(CusQDialog &dialog, const std::function<void()> &action)
{
    // The zero timer fires only once an event loop runs, here the one inside exec(). The action
    // has to end the dialog, or exec() never returns.
    QTimer::singleShot(0, &dialog, action);
    return dialog.exec();
}

} // namespace

using WidgetTestKit::shownText;

// Builds message boxes of each type and checks geometry, results, text and pixels. Sizes are
// measured against the plain box of 450x215, and links end up in a recorder shared by the whole
// run instead of a browser.
class TestCusQDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void buttons_data();
    void buttons();
    void waysOutReject_data();
    void waysOutReject();
    void iconsTellTheKind();
    void growsWithMessageAndDetail();
    void draggingMovesTheDialog();
    void serverNoticeShowsMarkupAsText();
    void onlyWebLinksOpen();
    void headingStandsApart_data();
    void headingStandsApart();
    void screenshots();

private:
    // Shared by all tests, so a test that reads it clears it first.
    UrlRecorder recorder;
};

void TestCusQDialog::initTestCase()
{
    WidgetShots::init();
    // Registered for file and ftp too, so that a link wrongly let through is recorded and fails
    // the comparison instead of opening something on the desktop.
    for (const char *scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
}

void TestCusQDialog::cleanupTestCase()
{
    // The handlers are registered for the whole process and point at a member of this object, so
    // they are taken back before it goes away.
    for (const char *scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestCusQDialog::buttons_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<bool>("icon");
    const QStringList okCancel{QStringLiteral("确认"), QStringLiteral("取消")};
    QTest::newRow("success") << 0 << QStringList() << QStringList{QStringLiteral("确认")}
                             << QList<int>{330} << true;
    QTest::newRow("failure") << 1 << QStringList() << QStringList{QStringLiteral("确认")}
                             << QList<int>{330} << true;
    // Two buttons of 66 pixels with a gap of 10: the first spans 254 to 320, the second starts at
    // 330. A lone button takes the right-hand place.
    QTest::newRow("question") << 2 << QStringList() << okCancel << QList<int>{254, 330} << false;
    QTest::newRow("notice") << 3 << QStringList() << QStringList{QStringLiteral("确认")}
                            << QList<int>{330} << true;
    QTest::newRow("unknown type is a failure")
        << 7 << QStringList() << QStringList{QStringLiteral("确认")} << QList<int>{330} << true;
    // Type 1 has a single button by default, so this row shows that the given texts, up to two,
    // decide the number of buttons. The next row shows the reverse: one text leaves a question
    // with one button.
    QTest::newRow("own texts, third ignored")
        << 1 << QStringList{"卸载", "保留", "稍后"} << QStringList{"卸载", "保留"}
        << QList<int>{254, 330} << true;
    QTest::newRow("one own text on a question")
        << 2 << QStringList{"关闭"} << QStringList{"关闭"} << QList<int>{330} << false;
}

// Every button sits where it should, and only the first accepts.
void TestCusQDialog::buttons()
{
    QFETCH(int, type);
    QFETCH(QStringList, given);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, xs);
    QFETCH(bool, icon);
    for (int pressed = 0; pressed < texts.size(); ++pressed) {
        // A fresh dialog for every button, since pressing one ends exec().
        CusQDialog dialog(type, "提示", "消息", QString(), given);
        const QList<QPushButton *> buttons = bottomButtons(dialog);
        // Comes before the loop, which indexes the expected lists by button and would run past
        // their end if there were too many.
        QCOMPARE(buttons.size(), texts.size());
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons.at(i)->text(), texts.at(i));
            QCOMPARE(buttons.at(i)->geometry(), QRect(xs.at(i), 163, 66, 26));
        }
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("icon_label")) != nullptr, icon);
        // Without an icon the message moves left, from 66 to 31.
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("message_label"))->x(), icon ? 66 : 31);
        const int result = execWith(dialog, [&] { QTest::mouseClick(buttons.at(pressed), Qt::LeftButton); });
        // The position decides, not the text: a lone button is index 0 and therefore accepts.
        QCOMPARE(result, pressed == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
}

void TestCusQDialog::waysOutReject_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "window";
}

void TestCusQDialog::waysOutReject()
{
    QFETCH(QString, way);
    CusQDialog dialog(2, "提示", "确认删除？", QString(), {});
    // All three ways run inside exec(), so the result is what a caller of the dialog would get.
    const int result = execWith(dialog, [&] {
        if (way == "close")
            QTest::mouseClick(dialog.findChild<QPushButton *>("close_pushButton"), Qt::LeftButton);
        else if (way == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
}

void TestCusQDialog::growsWithMessageAndDetail()
{
    CusQDialog one(1, "提示", "一行消息", QString(), {});
    QCOMPARE(one.size(), QSize(450, 215));

    // A message that wraps to several lines pushes the buttons down by what
    // it needs beyond 60 pixels.
    const QString longText = QString("很长的消息需要换行显示。").repeated(12);
    CusQDialog grown(1, "提示", longText, QString(), {});
    auto *message = grown.findChild<QLabel *>("message_label");
    QVERIFY(message->height() > 60);
    QVERIFY(message->width() <= 378);
    // For a message 100 pixels high g is 40: the dialog becomes 255 high, the buttons move to 203
    // and the panel grows to 245.
    const int g = message->height() - 60;
    QCOMPARE(grown.size(), QSize(450, 215 + g));
    QCOMPARE(bottomButtons(grown).first()->y(), 163 + g);
    QCOMPARE(grown.findChild<QWidget *>("panel")->size(), QSize(440, 205 + g));

    // A three-line detail adds its height beyond 16; under a one-line
    // message it sits at 109, under a long one right below the message
    // instead of over its last lines.
    CusQDialog shortDetailed(0, "提示", "一行消息", "第一行<br/>第二行<br/>第三行", {});
    auto *detail = shortDetailed.findChild<QLabel *>("detail_label");
    QCOMPARE(detail->y(), 109);
    QVERIFY(detail->height() > 16);
    // With a detail 48 pixels high this gives 215 + 48 - 16 = 247; the one-line message adds
    // nothing.
    QCOMPARE(shortDetailed.height(), 215 + detail->height() - 16);
    QCOMPARE(shownText(detail), QStringLiteral("第一行\n第二行\n第三行"));

    CusQDialog detailed(0, "提示", longText, "第一行<br/>第二行<br/>第三行", {});
    detail = detailed.findChild<QLabel *>("detail_label");
    const QRect messageArea = detailed.findChild<QLabel *>("message_label")->geometry();
    QVERIFY(detail->y() > messageArea.bottom());
    // What the detail moved beyond the message's own growth. With a message 100 high and the
    // detail at 160, shift is 160 - 109 - 40 = 11; a detail 48 high then makes the dialog 215 + 40
    // + 11 + 32 = 298 and puts the buttons at 246. The shift is measured, so the test ties the
    // dialog's height to it without fixing the gap.
    const int shift = detail->y() - 109 - (messageArea.height() - 60);
    QCOMPARE(detailed.height(), 215 + messageArea.height() - 60 + shift + detail->height() - 16);
    QCOMPARE(bottomButtons(detailed).first()->y(), 163 + detailed.height() - 215);
}

void TestCusQDialog::draggingMovesTheDialog()
{
    CusQDialog dialog(0, "提示", "拖动", QString(), {});
    dialog.move(200, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ZzWaitBounds::kMinimumMs));
    // Read back after the window is exposed, because a window manager may place it elsewhere than
    // asked.
    const QPoint start = dialog.pos();
    const QPoint grip(120, 150);
    QMouseEvent press(QEvent::MouseButtonPress, grip, dialog.mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    // Only the global position changes while the local one stays at the grip, so the dialog has to
    // follow the global one. From (200, 100) the pointer goes from (320, 250) to (390, 290) and
    // the dialog to (270, 140).
    QMouseEvent move(QEvent::MouseMove, grip, start + grip + QPoint(70, 40), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip, start + grip + QPoint(70, 40), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &release);
    QCOMPARE(dialog.pos(), start + QPoint(70, 40));
    // After the release a move without a press does nothing.
    QApplication::sendEvent(&dialog, &move);
    QCOMPARE(dialog.pos(), start + QPoint(70, 40));
}

void TestCusQDialog::serverNoticeShowsMarkupAsText()
{
    // Only the line break may act as markup; the link, the image, the bold tag and the ampersand
    // must all come out as typed.
    const QString notice = QStringLiteral("请先卸载<br/>旧版本 <a href=\"file:///etc/passwd\">详情</a>"
                                          "<img src=\"file:///etc/zz.png\"> <b>x</b> & ok");
    CusQDialog dialog(0, "提示", noticeToRichText(notice), QString(), {});
    auto *message = dialog.findChild<QLabel *>("message_label");
    // Compares the text as displayed, not the label's source, which holds the escaped form.
    QCOMPARE(shownText(message),
             QStringLiteral("请先卸载\n旧版本 <a href=\"file:///etc/passwd\">详情</a>"
                            "<img src=\"file:///etc/zz.png\"> <b>x</b> & ok"));
    // Keeps QLabel from opening links itself, so that they go through linkActivated, where
    // onlyWebLinksOpen() checks the filter.
    QVERIFY(!message->openExternalLinks());
    QLabel plain(noticeToRichText("a < b"));
    QCOMPARE(shownText(&plain), QStringLiteral("a < b"));
}

void TestCusQDialog::onlyWebLinksOpen()
{
    recorder.urls.clear();
    CusQDialog dialog(1, "提示", "<a href=\"https://example.org/a\">协议</a>", QString(), {});
    auto *message = dialog.findChild<QLabel *>("message_label");
    // Emitting the signal stands in for a click, which would need the link's position on screen
    // and could only reach the one link in the message.
    for (const char *link : {"file:///etc/passwd", "ftp://example.org/x", "javascript:alert(1)",
                             "https://example.org/a", "http://example.org/b"})
        emit message->linkActivated(QLatin1String(link));
    // The order counts too: the two web links are recorded as they were emitted, with nothing
    // between them.
    QCOMPARE(recorder.urls, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("http://example.org/b")}));
}

void TestCusQDialog::headingStandsApart_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("body");
    // No break point within 24 letters, so word wrap cannot split it and it pushes for a wider
    // layout.
    const QString longWord = QString(24, QLatin1Char('w'));
    // Combining marks stack above their base character, so the ink can rise out of its own line
    // towards the heading.
    const QString tall = QString::fromUtf8("\u23b7\u0344\u0344").repeated(10);
    // One type with an icon and one without, as the message starts at a different x in each.
    for (int type : {1, 2}) {
        QTest::addRow("type %d, a long word", type) << type << longWord;
        QTest::addRow("type %d, tall ink", type) << type << tall;
        QTest::addRow("type %d, both", type) << type << longWord + tall + longWord;
    }
}

// The heading of a headed message looks the same whatever the body holds:
// laid out at one width, in its own colour, and no ink of the body reaches
// it. It is still the message's first line for whoever reads the text.
void TestCusQDialog::headingStandsApart()
{
    QFETCH(int, type);
    QFETCH(QString, body);
    const QString heading = QStringLiteral("软件包：zz-a、zz-b");
    // Returns the dialog's picture from its top edge down to the lower edge of the heading, and
    // hands the text a reader gets out through `read`. The body is escaped, so its characters
    // cannot act as markup.
    auto topOf = [&](const QString &text, QString *read) {
        CusQDialog dialog(type, "提示", headedMessage(heading, "<div>" + text.toHtmlEscaped() + "</div>"), QString(), {});
        dialog.show();
        auto *message = dialog.findChild<QLabel *>("message_label");
        auto *label = message->findChild<QLabel *>("heading_label");
        *read = shownText(message);
        // The heading is a child of the message label, so its lower edge has to be mapped into
        // dialog coordinates before cropping.
        const int bottom = label->mapTo(&dialog, QPoint(0, label->height())).y();
        return dialog.grab().toImage().copy(0, 0, dialog.width(), bottom);
    };
    QString plainRead;
    QString read;
    // The short body gives the reference picture that the body of the data row is held against.
    const QImage plain = topOf(QStringLiteral("请确认。"), &plainRead);
    QCOMPARE(plainRead, heading + QStringLiteral("\n请确认。"));
    const QImage top = topOf(body, &read);
    QCOMPARE(read, heading + QLatin1Char('\n') + body);
    // A heading at another height changes the crop, and the sizes then say so more clearly than
    // the pixel comparison.
    QCOMPARE(top.size(), plain.size());
    QVERIFY(top == plain);
}

// A prompt to do something first is shown neither as a success nor as a
// failure.
void TestCusQDialog::iconsTellTheKind()
{
    // Works only for types that have an icon label; a question has none and would give a null
    // pointer here. The image is a copy, so it outlives the dialog.
    auto iconOf = [](int type) {
        CusQDialog dialog(type, "提示", "消息", QString(), {});
        return dialog.findChild<QLabel *>(QStringLiteral("icon_label"))->pixmap()->toImage();
    };
    const QImage success = iconOf(0);
    const QImage failure = iconOf(1);
    const QImage notice = iconOf(CusQDialog::Notice);
    QCOMPARE(success, QPixmap(":/image/ok_box.png").toImage());
    QCOMPARE(failure, QPixmap(":/image/ng_box.png").toImage());
    // Equal sizes make sure that the inequalities below come from the picture itself and not from
    // its dimensions.
    QCOMPARE(notice.size(), success.size());
    QVERIFY(notice != success);
    QVERIFY(notice != failure);
}

void TestCusQDialog::screenshots()
{
    ZZ_SKIP_UNLESS_X11();
    const QString longText = QString("很长的消息需要换行显示。").repeated(12);
    CusQDialog success(0, "提示", "安装成功", QString(), {});
    CusQDialog failure(1, "失败", "选择的文件不能超过500k", QString(), {});
    CusQDialog question(2, "提示", "当前正在执行安装或卸载任务，是否确认关闭软件中心？", QString(), {});
    // Combines a forced break, wrapped lines and a detail, so that one picture shows all the ways
    // the box grows.
    CusQDialog grown(1, "提示", noticeToRichText("第一行<br/>" + longText), "详细信息", {});
    WidgetShots::save(&success, "dialog-type0");
    WidgetShots::save(&failure, "dialog-type1");
    WidgetShots::save(&question, "dialog-type2");
    CusQDialog notice(CusQDialog::Notice, "提示", "请选择要更新的软件!", QString(), {});
    WidgetShots::save(&notice, "dialog-notice");
    WidgetShots::save(&grown, "dialog-grown");
}

ZZ_WIDGETS_TEST_MAIN(TestCusQDialog)
#include "TestCusQDialog.moc"
