/*
 * A search box with a popup beneath it that lists either search suggestions or the stored search
 * history. A user's edit starts a delay timer, the timer sends a title search, and the answer
 * fills the popup if the box still holds the text that was asked for. Pressing the mouse in the
 * empty box shows the history read from the settings file instead. Picking a row by mouse or
 * keyboard puts its text in the box and emits sigGotoSearch. Two flags steer this: userEdit tells
 * typing from setText(), and completing holds suggestions back until the next edit by the user.
 */
#include "client/pages/catalogue/completelineedit.h"

#include "client/server/httpconn.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cuspushbutton.h"

#include <QBitmap>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char kListStyle[] =
    "QListView{padding-left:6px;padding-right:6px;padding-top:8px;background-color:#F2F2F2;"
    "border-radius:6px;}QListView::item{padding-left:13px;width:213px;height:24px; border-radius:6px;"
    "font-size:13px; }QListView::item:selected:!active {color:#333333;font-size:12px;"
    "background-color:#D9D9D9;}QListView::item:hover{color:#333333;font-size:12px;"
    "background-color:#E6E6E6;}";

// A suggestion request that never answers gives no signal at all; its client
// goes after this long.
const int kTipsConnLifetimeMs = 60000;

} // namespace

// Static, so shared by all boxes. Building a popup overwrites both heights, and showPopup() sizes
// the popup from them.
int CompleteLineEdit::rowHeight = 30;
int CompleteLineEdit::buttonRowHeight = 30;

CompleteLineEdit::CompleteLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , tipsTimer(new QTimer(this))
{
    tipsTimer->setObjectName(QStringLiteral("tipsTimer"));
    tipsTimer->setSingleShot(true);
    connect(tipsTimer, &QTimer::timeout, this, &CompleteLineEdit::doSearchKeyWordforTips);
    // Wins over the application style sheet's rule for the box.
    setStyleSheet(QStringLiteral("QLineEdit{color:#333333;font-size:14px}"));
    // The user's edits come as textEdited() right before textChanged().
    connect(this, &QLineEdit::textEdited, this, &CompleteLineEdit::onUserEdit);
    connect(this, &QLineEdit::textChanged, this, &CompleteLineEdit::setCompleter);
}

CompleteLineEdit::~CompleteLineEdit() = default;

// Building the popup changes nothing the box shows.
QWidget *CompleteLineEdit::popup() const
{
    const_cast<CompleteLineEdit *>(this)->buildPopup();
    return popupWidget;
}

QListView *CompleteLineEdit::popupListView() const
{
    popup();
    return popupList;
}

CusPushButton *CompleteLineEdit::clearHistoryButton() const
{
    popup();
    return clearButton;
}

// The popup is built when it is first needed: the box is part of the main
// window's first frame, its popup is not.
void CompleteLineEdit::buildPopup()
{
    if (popupWidget)
        return;
    popupList = new QListView(this);
    popupList->setObjectName(QStringLiteral("popupList"));
    popupModel = new QStringListModel(this);
    popupList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    popupList->setStyleSheet(QString::fromLatin1(kListStyle));
    clearButton = new CusPushButton(this);
    clearButton->setObjectName(QStringLiteral("clearHistory_pushButton"));
    clearButton->setText(QStringLiteral("清除历史"));
    clearButton->setStyleSheet(QStringLiteral("QPushButton::hover{color:#007AFF}"));
    popupWidget = new QWidget(this);
    popupWidget->setObjectName(QStringLiteral("popupWidget"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(clearButton);
    buttonRow->addSpacing(10);
    // Both heights are read before the layout below takes in the widgets, while they still have
    // the size of a fresh child widget. Read after layout, they would no longer stand for one row.
    rowHeight = popupList->height();
    buttonRowHeight = clearButton->height();
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(popupList);
    column->addStretch();
    column->addLayout(buttonRow);
    column->addSpacing(8);
    popupWidget->setLayout(column);
    popupWidget->setFixedWidth(kPopupWidth);
    // A frameless window on top that never takes the focus from the box.
    popupWidget->setWindowFlags(windowFlags() | Qt::ToolTip);
    connect(popupList, &QListView::clicked, this, &CompleteLineEdit::completeText);
    connect(clearButton, &QPushButton::clicked, this, &CompleteLineEdit::clearHistory);
}

void CompleteLineEdit::setHistory(const QStringList &history)
{
    if (!history.isSharedWith(historyList))
        historyList = history;
}

void CompleteLineEdit::setCompleting(bool value)
{
    completing = value;
}

void CompleteLineEdit::onUserEdit()
{
    completing = false;
    userEdit = true;
}

// Runs on every text change, whether typed or set by code. The flag is taken and reset at once, so
// a later setText() does not count as typing. Stopping the timer first means that each keystroke
// restarts the delay and only the last text of a quick burst is searched.
void CompleteLineEdit::setCompleter(QString text)
{
    const bool fromUser = userEdit;
    userEdit = false;
    tipsTimer->stop();
    if (text.isEmpty() || completing) {
        hidePopup();
        return;
    }
    if (fromUser)
        tipsTimer->start(kTipsDelayMs);
}

void CompleteLineEdit::doSearchKeyWordforTips()
{
    tipsText = text().trimmed();
    // A client per request: the replies of older ones never reach the box.
    auto *request = new Http_conn(this);
    connect(request, &Http_conn::sigSearchSoftwareFinished, this,
            &CompleteLineEdit::dealSigSearchSoftwareFinished);
    // The client is the timer's context object, so if its answer has already led to its deletion,
    // the timer does nothing.
    QTimer::singleShot(kTipsConnLifetimeMs, request, &QObject::deleteLater);
    tipsConn = request;
    request->httpSearchSoftware(tipsText, kTipsCount, 1);
}

void CompleteLineEdit::dealSigSearchSoftwareFinished(QVector<APPDETAILS> &apps, bool isSearchTips)
{
    // sender() is null when this is called directly rather than through a signal; the check for
    // outdated answers is then skipped. A client that did answer is released before any early
    // return, so dropped answers free theirs too.
    auto *from = qobject_cast<Http_conn *>(sender());
    if (from)
        from->deleteLater();
    if (!isSearchTips || completing)
        return;
    // Being the newest client is not enough, since the text may have changed during the delay
    // before the next request. If "ab" was asked for and the box now holds "abc", the answer for
    // "ab" is dropped.
    if (from && (from != tipsConn || tipsText != text().trimmed())) {
        qDebug() << "dealSigSearchSoftwareFinished: dropped an answer for an older text";
        return;
    }
    QStringList titles;
    for (const APPDETAILS &app : qAsConst(apps)) {
        qDebug() << "dealSigSearchSoftwareFinished::" << app.title;
        titles << app.title;
    }
    // An answer without titles leaves the popup as it is.
    if (!titles.isEmpty())
        showPopup(titles);
}

void CompleteLineEdit::showPopup(const QStringList &list)
{
    buildPopup();
    // With both heights at 30, three entries give a list of 90 and a popup of 120, the rest being
    // the button row.
    popupList->setFixedHeight(list.size() * rowHeight);
    popupWidget->setFixedHeight(list.size() * rowHeight + buttonRowHeight);
    // Setting the strings resets the model and with it the current row, so a newly filled popup
    // starts with nothing selected.
    popupModel->setStringList(list);
    popupList->setModel(popupModel);
    // The mask needs the list's real size, before the popup was ever shown.
    popupWidget->layout()->activate();
    const QPoint below = mapToGlobal(QPoint(0, height()));
    popupWidget->move(below.x() - 30, below.y() + 1);
    // Pixels left at color0 are cut from the list and those painted color1 stay, which rounds its
    // corners by the same 6 pixels as the style sheet. The painter must end before the bitmap is
    // used.
    QBitmap mask(popupList->size());
    mask.clear();
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), popupList->size()), 6, 6);
    painter.end();
    popupList->setMask(mask);
    popupWidget->show();
}

void CompleteLineEdit::hidePopup()
{
    if (popupWidget)
        popupWidget->hide();
}

void CompleteLineEdit::mousePressEvent(QMouseEvent *)
{
    // The press only opens the history; focus comes by the focus policy.
    if (text().isEmpty() && loadSearchHistory())
        showPopup(historyList);
}

// Returns true only if at least one of the three entries is not blank; otherwise historyList keeps
// its former content. Blank entries are skipped without leaving gaps, and kept ones are not
// trimmed.
bool CompleteLineEdit::loadSearchHistory()
{
    if (!QFileInfo::exists(g_searchHistoryFile))
        return false;
    QSettings settings(g_searchHistoryFile, QSettings::IniFormat);
    QStringList kept;
    for (int i = 1; i <= 3; ++i) {
        // The key's spelling is part of the file format: with another one, stored entries would
        // not be found.
        const QString value = settings.value(QStringLiteral("cache/histroy%1").arg(i)).toString();
        if (!value.trimmed().isEmpty())
            kept << value;
    }
    if (kept.isEmpty())
        return false;
    historyList = kept;
    return true;
}

void CompleteLineEdit::clearHistory()
{
    // With the file gone, the next press in the empty box finds no history and opens nothing, even
    // though historyList still holds the old entries.
    QFile::remove(g_searchHistoryFile);
    popupModel->removeRows(0, popupModel->rowCount());
    hidePopup();
}

void CompleteLineEdit::selectRow(int row)
{
    popupList->setCurrentIndex(popupList->model()->index(row, 0));
}

// While the popup is hidden or not yet built, keys go to the line edit as usual. While it shows,
// the arrows, Escape and Return are consumed here; any other key closes it and is then handled as
// normal input.
void CompleteLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (!popupWidget || popupWidget->isHidden()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int rows = popupList->model() ? popupList->model()->rowCount() : 0;
    // -1 stands for no selection, which makes the wrapping below work from the start. With three
    // rows, Down goes from -1 to 0 and from 2 back to 0, while Up goes from -1 or 0 to 2.
    const int current = popupList->currentIndex().isValid() ? popupList->currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Down:
        if (rows > 0)
            selectRow(current + 1 < rows ? current + 1 : 0);
        break;
    case Qt::Key_Up:
        if (rows > 0)
            selectRow(current - 1 >= 0 ? current - 1 : rows - 1);
        break;
    case Qt::Key_Escape:
        hidePopup();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndex index = popupList->currentIndex();
        // Without a selected row, Return searches for the text as typed.
        choose(index.isValid() ? index.data().toString() : text());
        break;
    }
    default:
        hidePopup();
        QLineEdit::keyPressEvent(event);
    }
}

void CompleteLineEdit::choose(const QString &chosen)
{
    // setText() emits no textEdited(), so this change starts no new suggestion request.
    setText(chosen);
    hidePopup();
    emit sigGotoSearch(chosen);
}

void CompleteLineEdit::completeText(QModelIndex index)
{
    // Must be set before setText(): setCompleter() then takes its hiding branch, and suggestions
    // still on their way are dropped. It stays set until the user edits the text or
    // setCompleting() changes it.
    completing = true;
    const QString chosen = index.data().toString();
    setText(chosen);
    // Needed besides setCompleter(), since choosing the text already in the box changes nothing
    // and emits no textChanged().
    hidePopup();
    emit sigGotoSearch(chosen);
}

void CompleteLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    hidePopup();
}

void CompleteLineEdit::handleFocusIn(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
}

MyListView::MyListView(QWidget *parent)
    : QListView(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Deliberately empty in effect: without the base class's painting, no rows are drawn.
void MyListView::paintEvent(QPaintEvent *)
{
}
