// The search box against the sample store server: when suggestions are asked
// for, how the popup shows them, the keys, picks, the history popup, and that
// only the answer to the box's current text is shown.
#include "client/pages/catalogue/completelineedit.h"
#include "client/server/httpconn.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cuspushbutton.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kSearchPath = QStringLiteral("/VAM_DudoDavuDevozu/software/searchSoftware");

// The list is empty both when no string model is set and when the model has no rows.
QStringList rowsOf(const CompleteLineEdit &box)
{
    auto *model = qobject_cast<QStringListModel *>(box.popupListView()->model());
    return model ? model->stringList() : QStringList();
}

bool popupShown(const CompleteLineEdit &box)
{
    return box.popup()->isVisible();
}

// Suggestion requests have their own clients, which go with their answers.
bool answered(const CompleteLineEdit &box)
{
    // Also true before a request is made, so tests that wait for an answer first wait until the
    // request is in the server's log or the popup shows.
    return box.findChildren<Http_conn *>().isEmpty();
}

// Looked up by object name: the box must keep that name, or this returns null and the tests
// dereference it.
QTimer *tipsTimer(const CompleteLineEdit &box)
{
    return box.findChild<QTimer *>(QStringLiteral("tipsTimer"));
}

// Types text the way an input method delivers it: key events that carry
// the characters (QTest::keyClicks takes ASCII only).
void typeText(QWidget *target, const QString &text)
{
    // The key code is 0, so the box has only the text to go by. As with real typing, the first
    // character replaces a selection.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Entries are numbered from 1, so the first key is "cache/histroy1", spelled as here. The old file
// is removed first, or a shorter list would leave later entries of a longer one behind. QSettings
// writes the file when it is destroyed on return.
void writeHistory(const QStringList &keys)
{
    QDir().mkpath(QFileInfo(g_searchHistoryFile).path());
    QFile::remove(g_searchHistoryFile);
    QSettings history(g_searchHistoryFile, QSettings::IniFormat);
    for (int i = 0; i < keys.size(); ++i)
        history.setValue(QStringLiteral("cache/histroy%1").arg(i + 1), keys[i]);
}

} // namespace

// The tests share one server and one history file, which init() resets, and each makes its own
// box. Requests are judged from the server's log, so they are seen as they arrived and not as the
// box meant them.
class TestCompleteLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void debounce_data();
    void debounce();
    void popupRowsAndHeight_data();
    void popupRowsAndHeight();
    void arrowsWrapAndEnterChooses();
    void pickByMouse();
    void historyPopup_data();
    void historyPopup();
    void clearHistoryDeletesTheFile();
    void suggestionsReturnAfterAnEnterSearch();
    void olderAnswerIsNotShown();
    void screenshot();

private:
    QList<QUrlQuery> searchRequests() const;
    void showBox(CompleteLineEdit &box);
    void typeAndWaitForPopup(CompleteLineEdit &box, const QString &text);

    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

void TestCompleteLineEdit::initTestCase()
{
    WidgetShots::init();
    root = std::make_unique<TestEnv::TempRoot>();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
}

// With the log emptied, a count such as "one search request" concerns the running test alone. A
// history file left over would make a click on an empty box open the popup.
void TestCompleteLineEdit::init()
{
    server->clearFaults();
    server->clearLog();
    QFile::remove(g_searchHistoryFile);
}

QList<QUrlQuery> TestCompleteLineEdit::searchRequests() const
{
    QList<QUrlQuery> out;
    for (const QJsonValue &entry : server->requestLog()) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("path")).toString() == kSearchPath)
            out << QUrlQuery(e.value(QStringLiteral("query")).toString());
    }
    return out;
}

void TestCompleteLineEdit::showBox(CompleteLineEdit &box)
{
    box.resize(220, 30);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, ZzWaitBounds::kMinimumMs));
}

// Typed characters are added to what the box holds, so a test that types twice clears the box in
// between. The wait covers both the typing delay and the server's answer.
void TestCompleteLineEdit::typeAndWaitForPopup(CompleteLineEdit &box, const QString &text)
{
    QTest::keyClicks(&box, text);
    QTRY_VERIFY(popupShown(box));
}

void TestCompleteLineEdit::debounce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QStringList>("sent"); // search names; empty: no request
    QTest::newRow("three characters, one request") << "abc" << 0 << QStringList{"abc"};
    // The expected list holds one empty string and so is not itself empty: a request must be sent,
    // and its name is "" since the blanks are dropped.
    QTest::newRow("blanks ask with an empty name") << "   " << 0 << QStringList{""};
    QTest::newRow("cleared before the second is over") << "ab" << 2 << QStringList();
}

void TestCompleteLineEdit::debounce()
{
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QStringList, sent);
    CompleteLineEdit box;
    showBox(box);
    QTest::keyClicks(&box, typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(&box, Qt::Key_Backspace);
    // In seconds, like the times in the server's log. It is read after the key was handled and so
    // may lie slightly after the timer's start, which the 0.95 below allows for.
    const double lastKey = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The box is empty again: with the timer already stopped and no client made, nothing is left
    // that could send a request later, so there is no need to wait.
    if (sent.isEmpty()) {
        QVERIFY(!tipsTimer(box)->isActive());
        QVERIFY(!popupShown(box));
        QVERIFY(box.findChildren<Http_conn *>().isEmpty());
        return;
    }
    QTRY_COMPARE(searchRequests().size(), 1);
    QTRY_VERIFY(answered(box));
    QCOMPARE(box.lastTipsText(), sent.first());
    // Read again once the answer is in, so that a second request sent in the meantime would be
    // noticed.
    const QList<QUrlQuery> requests = searchRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].queryItemValue(QStringLiteral("searchName")), sent.first());
    QCOMPARE(requests[0].queryItemValue(QStringLiteral("pageSize")), QStringLiteral("3"));
    QCOMPARE(requests[0].queryItemValue(QStringLiteral("pageNo")), QStringLiteral("1"));
    // Not before a second after the last key (a lower bound holds under load).
    // The search request is found by its path: a picture request may come later.
    double sentAt = 0;
    for (const QJsonValue &entry : server->requestLog()) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == kSearchPath)
            sentAt = entry.toObject().value(QStringLiteral("time")).toDouble();
    }
    QVERIFY2(sentAt - lastKey >= 0.95, qPrintable(QString::number(sentAt - lastKey)));
}

// Each row takes 30 pixels and the popup adds 30 below or around the list: three rows give 3 * 30
// = 90 and 120, five give 150 and 180.
void TestCompleteLineEdit::popupRowsAndHeight_data()
{
    QTest::addColumn<int>("apps");
    QTest::addColumn<int>("listHeight");
    QTest::addColumn<int>("popupHeight");
    QTest::newRow("three") << 3 << 90 << 120;
    QTest::newRow("five") << 5 << 150 << 180;
}

void TestCompleteLineEdit::popupRowsAndHeight()
{
    QFETCH(int, apps);
    QFETCH(int, listHeight);
    QFETCH(int, popupHeight);
    // The server's own answer for that many apps, served for any text.
    QByteArray body;
    // The box itself asks for three suggestions, so an answer with five has to be fetched here and
    // then served in place of the real one.
    QCOMPARE(server->request("GET", kSearchPath + QStringLiteral("?searchName=zz&pageNo=1&pageSize=%1").arg(apps),
                             &body),
             200);
    QVERIFY(server->setFaultBody(kSearchPath, body));
    CompleteLineEdit box;
    showBox(box);
    typeAndWaitForPopup(box, QStringLiteral("zz"));
    QCOMPARE(rowsOf(box).size(), apps);
    QCOMPARE(rowsOf(box).first(), QStringLiteral("文本编辑器"));
    QCOMPARE(box.popupListView()->height(), listHeight);
    QCOMPARE(box.popup()->height(), popupHeight);
    QCOMPARE(box.popup()->width(), CompleteLineEdit::kPopupWidth);
    // 30 pixels left of the box, one below it.
    const QPoint below = box.mapToGlobal(QPoint(0, box.height()));
    QCOMPARE(box.popup()->pos(), below + QPoint(-30, 1));
}

// Walks the selection through three rows: none, 2, 0, 2, 1. Then it checks who handles Enter in
// three cases: a row is selected, the popup is open without a selection, and the popup is closed.
void TestCompleteLineEdit::arrowsWrapAndEnterChooses()
{
    CompleteLineEdit box;
    showBox(box);
    QSignalSpy chosen(&box, &CompleteLineEdit::sigGotoSearch);
    QSignalSpy returned(&box, &QLineEdit::returnPressed);
    typeAndWaitForPopup(box, QStringLiteral("zz"));
    QCOMPARE(rowsOf(box).size(), 3);
    // Read afresh at each call, as each key moves the current index.
    auto row = [&box] { return box.popupListView()->currentIndex().row(); };

    QTest::keyClick(&box, Qt::Key_Up); // no selection: the last row
    QCOMPARE(row(), 2);
    QTest::keyClick(&box, Qt::Key_Down); // the last: wraps to the first
    QCOMPARE(row(), 0);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(row(), 2);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(row(), 1);
    // Taken before Return, which closes the popup and puts this row's text into the box.
    const QString second = rowsOf(box).at(1);

    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toString(), second);
    // The box consumes the key while the popup is open. If returnPressed came as well, a listener
    // to both signals would search twice.
    QCOMPARE(returned.count(), 0);
    QCOMPARE(box.text(), second);
    QVERIFY(!popupShown(box));
    // Text the box set itself asks for nothing.
    QVERIFY(!tipsTimer(box)->isActive());

    // Enter with nothing selected searches the typed text; Escape only closes.
    box.clear();
    typeAndWaitForPopup(box, QStringLiteral("zz"));
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!popupShown(box));
    QCOMPARE(chosen.count(), 1);
    box.clear();
    typeAndWaitForPopup(box, QStringLiteral("zz"));
    // The keypad's Enter this time, where the pick above used Return; both keys have to work.
    QTest::keyClick(&box, Qt::Key_Enter);
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.last().first().toString(), QStringLiteral("zz"));
    QVERIFY(!popupShown(box));
    // With the popup closed Enter is the line edit's own.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(chosen.count(), 2);
    // Still one in total, so the Enter that searched from the open popup did not emit
    // returnPressed either.
    QCOMPARE(returned.count(), 1);
}

void TestCompleteLineEdit::pickByMouse()
{
    CompleteLineEdit box;
    showBox(box);
    QSignalSpy chosen(&box, &CompleteLineEdit::sigGotoSearch);
    typeAndWaitForPopup(box, QStringLiteral("zz"));
    QListView *list = box.popupListView();
    const QModelIndex third = list->model()->index(2, 0);
    // Item views take mouse events on their viewport, and visualRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
    QCOMPARE(chosen.count(), 1);
    // The index is read after the pick, so the rows must outlive the closing of the popup.
    QCOMPARE(chosen.first().first().toString(), third.data().toString());
    QCOMPARE(box.text(), third.data().toString());
    // A pick leaves suggestions paused; otherwise the text it puts into the box would ask for new
    // ones.
    QVERIFY(box.isCompleting());
    QVERIFY(!popupShown(box));
    QVERIFY(!tipsTimer(box)->isActive());
}

void TestCompleteLineEdit::historyPopup_data()
{
    QTest::addColumn<QStringList>("stored"); // null: no file
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QStringList>("offered"); // empty: no popup
    // The blank entry between the two is left out and the order is kept, so two rows are offered
    // and the popup is 2 * 30 + 30 = 90 pixels high.
    QTest::newRow("first and third") << QStringList{"编辑器", " ", "zz"} << QString() << QStringList{"编辑器", "zz"};
    QTest::newRow("non-empty box") << QStringList{"编辑器"} << "a" << QStringList();
    QTest::newRow("only blanks stored") << QStringList{"", "  "} << QString() << QStringList();
    // An empty list makes the test skip writeHistory(), so the file removed by init() stays
    // absent.
    QTest::newRow("no file") << QStringList() << QString() << QStringList();
}

void TestCompleteLineEdit::historyPopup()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, boxText);
    QFETCH(QStringList, offered);
    if (!stored.isEmpty())
        writeHistory(stored);
    CompleteLineEdit box;
    showBox(box);
    box.setText(boxText);
    QTest::mouseClick(&box, Qt::LeftButton);
    // Checked without waiting: the click itself must open the popup, since the history is read
    // locally and no answer is awaited.
    QCOMPARE(popupShown(box), !offered.isEmpty());
    if (!offered.isEmpty()) {
        QCOMPARE(rowsOf(box), offered);
        QCOMPARE(box.popup()->height(), offered.size() * 30 + 30);
    }
    QVERIFY(searchRequests().isEmpty());
}

void TestCompleteLineEdit::clearHistoryDeletesTheFile()
{
    writeHistory({"编辑器", "zz", "浏览器"});
    CompleteLineEdit box;
    showBox(box);
    QTest::mouseClick(&box, Qt::LeftButton);
    QVERIFY(popupShown(box));
    QTest::mouseClick(box.clearHistoryButton(), Qt::LeftButton);
    QVERIFY(!QFile::exists(g_searchHistoryFile));
    QVERIFY(!popupShown(box));
    QCOMPARE(rowsOf(box), QStringList());
    // A second click shows that the history is gone for good and not just hidden: the box is still
    // empty, yet nothing is offered.
    QTest::mouseClick(&box, Qt::LeftButton);
    QVERIFY(!popupShown(box));
}

// The main window pauses suggestions when it searches on Enter; the user's
// next edit ends the pause, text the program sets does not.
void TestCompleteLineEdit::suggestionsReturnAfterAnEnterSearch()
{
    CompleteLineEdit box;
    showBox(box);
    // Stands in for the main window: the pause is set first, so the text that follows must not
    // start the timer.
    box.setCompleting(true);
    box.setText(QStringLiteral("zz"));
    QVERIFY(!tipsTimer(box)->isActive());
    QVERIFY(box.isCompleting());
    // Turns "zz" into "z" as a user's edit. That ends the pause, and the single request logged
    // below carries "z".
    QTest::keyClick(&box, Qt::Key_Backspace);
    QVERIFY(!box.isCompleting());
    QTRY_VERIFY(popupShown(box));
    QCOMPARE(searchRequests().size(), 1);
    QCOMPARE(searchRequests().first().queryItemValue(QStringLiteral("searchName")), QStringLiteral("z"));
}

void TestCompleteLineEdit::olderAnswerIsNotShown()
{
    CompleteLineEdit box;
    showBox(box);
    // The answer for "zz" comes late, after the one for the text typed next.
    QVERIFY(server->setFault(kSearchPath, QStringLiteral("delay"), 4000));
    QTest::keyClicks(&box, QStringLiteral("zz"));
    // The delay must have caught the "zz" request before the fault is lifted, or both answers
    // would come at once and in order.
    QTRY_COMPARE(searchRequests().size(), 1);
    QVERIFY(server->setFault(kSearchPath, QStringLiteral("none")));
    // Selected so that the new text replaces "zz" instead of following it.
    box.selectAll();
    typeText(&box, QStringLiteral("扫雷"));
    QTRY_VERIFY(popupShown(box));
    QCOMPARE(rowsOf(box), QStringList{QStringLiteral("扫雷")});
    // Waits until the delayed request's client is gone too. Only then do the unchanged rows below
    // prove that the late answer was dropped.
    QTRY_VERIFY(answered(box));
    QCOMPARE(rowsOf(box), QStringList{QStringLiteral("扫雷")});
    QVERIFY(popupShown(box));
}

void TestCompleteLineEdit::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    QWidget bar;
    bar.setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    bar.resize(420, 250);
    CompleteLineEdit box(&bar);
    box.setGeometry(60, 20, 220, 30);
    box.setPlaceholderText(QStringLiteral("搜索"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar, ZzWaitBounds::kMinimumMs));
    QTest::keyClicks(&box, QStringLiteral("zz"));
    QTRY_VERIFY(popupShown(box));
    // Selects a row, so that the popup's picture shows the highlight as well.
    QTest::keyClick(&box, Qt::Key_Down);
    // The popup is a window of its own; save both.
    QVERIFY(!WidgetShots::save(&bar, QStringLiteral("search-box")).isEmpty());
    QVERIFY(!WidgetShots::save(box.popup(), QStringLiteral("search-box-popup"), 2).isEmpty());
}

ZZ_WIDGETS_TEST_MAIN(TestCompleteLineEdit)
#include "TestCompleteLineEdit.moc"
