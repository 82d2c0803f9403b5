// The small shared controls: the eliding label, the navigation button, the
// link label and the sort box.
#include "client/base/clientglobals.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/iconwithpushbuttonform.h"
#include "client/widgets/swsortcombobox.h"
#include "client/widgets/swurllabel.h"
#include "tests/widgets/widgetshots.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QtTest>


// Exercises four shared controls: each test builds its own widgets, drives them with setters,
// resizes, focus changes or synthetic clicks, and compares what they then show or emit. Nothing is
// carried from one test to the next. Within a test the order matters, because signal and paint
// counts are running totals.
class TestCommonControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void elidedLabelFollowsItsWidth();
    void elidedLabelShowsMarkupAsText();
    void navigationButtonKeepsTextOnEmpty();
    void navigationButtonRepaintsOnlyForShownFocus();
    void urlLabelClicksOnlyOnLeftRelease();
    void sortBoxAppendsOnlyEntries();
};

void TestCommonControls::initTestCase()
{
    WidgetShots::init();
}

void TestCommonControls::elidedLabelFollowsItsWidth()
{
    ElidedLabel label;
    label.show();
    // The spy starts before the first text is set, so its count runs through the whole test: 1
    // after setText() and setRawText() with the same string, 2 once clear() has emptied it.
    QSignalSpy changed(&label, &ElidedLabel::rawTextChanged);
    const QString text = QStringLiteral("一个名字很长很长很长很长的应用程序");
    label.resize(80, 20);
    label.setText(text);
    label.setRawText(text);
    QCOMPARE(changed.count(), 1);
    QVERIFY(label.text().endsWith(QChar(0x2026)));
    // 78 of the 80 pixels: the shortened text has to leave 2 pixels free.
    QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= 78);
    QCOMPARE(label.rawText(), text);

    // Widening brings the full text back, which works only if the label shortens from the raw text
    // it keeps and not from what it last showed.
    label.resize(600, 20);
    QCOMPARE(label.text(), text);

    // Also sets up the check after clear(), which must put the mode back to ElideRight as well as
    // empty the text.
    label.setElideMode(Qt::ElideNone);
    label.resize(80, 20);
    QCOMPARE(label.text(), text);

    label.clear();
    QCOMPARE(label.text(), QString());
    QCOMPARE(label.elideMode(), Qt::ElideRight);
    QCOMPARE(changed.count(), 2);
}

void TestCommonControls::elidedLabelShowsMarkupAsText()
{
    ElidedLabel label;
    label.resize(400, 20);
    label.setText(QStringLiteral("<b>x</b>"));
    // The format is the telling check: text() returns the source string even when a QLabel renders
    // it as a bold x.
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral("<b>x</b>"));
    swUrlLabel link;
    link.setText(QStringLiteral("<a href=\"file:///etc\">x</a>"));
    QCOMPARE(link.textFormat(), Qt::PlainText);
}

void TestCommonControls::navigationButtonKeepsTextOnEmpty()
{
    IconWithPushButtonForm button;
    QCOMPARE(button.size(), QSize(160, 32));
    // Both labels are found by object name; after a rename findChild() returns null and the lines
    // below would dereference it.
    auto *text = button.findChild<QLabel *>(QStringLiteral("text_label"));
    auto *icon = button.findChild<QLabel *>(QStringLiteral("icon_label"));
    button.setIconAndText(QStringLiteral(":/image/hot_recommend_icon.png"), QStringLiteral("热门推荐"));
    QCOMPARE(text->text(), QStringLiteral("热门推荐"));
    QImage picture(18, 18, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QTemporaryDir dir;
    picture.save(dir.filePath("sel.png"));
    // An empty text replaces the icon alone. The directory object has to live until the decode is
    // done, since its destructor deletes the file.
    button.setIconAndText(dir.filePath("sel.png"), QString());
    QCOMPARE(text->text(), QStringLiteral("热门推荐"));
    // A file is decoded off this thread.
    QTRY_COMPARE(icon->pixmap(Qt::ReturnByValue).toImage().pixelColor(9, 9), QColor(Qt::red));
    QCOMPARE(icon->size(), QSize(18, 18));
}

namespace {

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counts and passes on: returning false lets the button still handle the event.
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// The focus the window hands its first button at activation shows nothing
// and paints nothing; a focus moved by the keyboard shows its frame.
void TestCommonControls::navigationButtonRepaintsOnlyForShownFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("x"), &window);
    auto *button = new IconWithPushButtonForm(&window);
    button->setIconAndText(QStringLiteral(":/image/hot_recommend_icon_sel.png"), QStringLiteral("热门推荐"));
    // Style and text are set before the reference image, so that the images compared later can
    // differ only through focus.
    button->setStyleSheet(g_navButtonSelectedStyle);
    layout->addWidget(other);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Parks the focus on the other button, so that the setFocus() calls below really move it.
    other->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const QImage unfocused = button->grab().toImage();
    PaintCounter counter;
    button->installEventFilter(&counter);

    button->setFocus(Qt::ActiveWindowFocusReason);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(button->hasFocus());
    // Compared before the next grab(), because grabbing makes the button paint as well.
    QCOMPARE(counter.paints, 0);
    QCOMPARE(button->grab().toImage(), unfocused);

    other->setFocus(Qt::OtherFocusReason);
    // Styles draw a focus frame only when the window is marked as driven by the keyboard; this
    // sets that mark without a real key press.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(button->grab().toImage() != unfocused);
}

void TestCommonControls::urlLabelClicksOnlyOnLeftRelease()
{
    swUrlLabel label;
    label.resize(100, 20);
    QSignalSpy clicked(&label, &swUrlLabel::clicked);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    // Checked before the left click, so that a stray signal from the other buttons can't pass for
    // the expected one.
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestCommonControls::sortBoxAppendsOnlyEntries()
{
    SwSortComboBox box;
    box.addItems({"默认排序", "评分"});
    box.addItems({});
    box.addItems({"下载量"});
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    // Comparing the whole list also catches a blank row left by the empty call.
    QCOMPARE(items, (QStringList{"默认排序", "评分", "下载量"}));
    QVERIFY(qobject_cast<QListView *>(box.view()));
}

ZZ_WIDGETS_TEST_MAIN(TestCommonControls)
#include "TestCommonControls.moc"
