// The title bar's search box and the search history of the main window.
#include "client/shell/widget.h"

#include "client/pages/catalogue/completelineedit.h"
#include "client/pages/catalogue/swsearchresult.h"
#include "client/base/clientglobals.h"
#include "client/shell/searchhistory.h"
#include "client/shell/widgetform.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"

#include <QDebug>
#include <QStackedWidget>

void Widget::setupSearchBox()
{
    CompleteLineEdit *box = ui->search_lineEdit;
    box->setPlaceholderText(QStringLiteral("搜索"));
    box->setFocusPolicy(Qt::ClickFocus);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    // Installed on the window itself, so its eventFilter sees the window's own events first.
    installEventFilter(this);
    connect(box, &CompleteLineEdit::sigGotoSearch, this, &Widget::dealsigGotoSearch);
    loadSearchHistory();
}

void Widget::loadSearchHistory()
{
    const QStringList history = SearchHistory::read(g_searchHistoryFile);
    // The log reads entries 0 to 2, so the list must hold at least three strings.
    qDebug() << "histroy1:" << history[0] << "histroy2:" << history[1] << "histroy3:"
             << history[2];
    ui->search_lineEdit->setHistory(history);
}

// Writes the file only; the list offered by the box is set in loadSearchHistory.
void Widget::saveSearchHistory(const QString &keyword)
{
    SearchHistory::save(g_searchHistoryFile, keyword);
}

void Widget::on_search_lineEdit_textChanged(QString arg1)
{
    if (arg1.isEmpty())
        ui->clearSearchText_pushButton->hide();
    else if (ui->clearSearchText_pushButton->isHidden())
        ui->clearSearchText_pushButton->show();
}

void Widget::clearSearchBox()
{
    // Clearing text already hides the button through textChanged, but a box that is empty sends no
    // such signal.
    ui->search_lineEdit->clear();
    ui->clearSearchText_pushButton->hide();
}

void Widget::on_clearSearchText_pushButton_clicked()
{
    clearSearchBox();
}

// The keyword stays in the box only while the search page is current.
void Widget::onStackPageChanged(int index)
{
    if (index != searchIndex)
        clearSearchBox();
}

// An empty keyword is not saved but still goes to doSearch, which reports it.
void Widget::on_search_lineEdit_returnPressed()
{
    QString keyword = ui->search_lineEdit->text().trimmed();
    ui->search_lineEdit->setCompleting(true);
    qDebug() << "on_search_lineEdit_returnPressed::" << keyword;
    if (!keyword.isEmpty())
        saveSearchHistory(keyword);
    doSearch(keyword);
}

void Widget::dealsigGotoSearch(QString keyword)
{
    qDebug() << "dealsigGotoSearch::" << keyword;
    if (!keyword.isEmpty())
        saveSearchHistory(keyword);
    ui->search_lineEdit->setCompleting(false);
    doSearch(keyword);
}

// The offline test comes first, so offline no page is built and an empty keyword raises no
// message.
void Widget::doSearch(QString &keyword)
{
    if (offline) {
        showOfflinePage();
        return;
    }
    if (!searchPage) {
        searchPage = new swSearchResult;
        addPage(searchPage, &searchIndex);
        // Connected before the emit below, or the first keyword would be lost.
        connect(this, &Widget::sigSearchKeyword, searchPage,
                &swSearchResult::slotsGetSearchKeyword);
        connect(searchPage, &swSearchResult::sigGotAppDetailPage, this,
                &Widget::gotoAppDetailPage);
    }
    if (keyword.isEmpty()) {
        CusQDialog failure(1, QStringLiteral("提示"),
                           QStringLiteral("搜索关键字不能为空,请填写关键字再试"), QString(),
                           QStringList(), nullptr);
        // Blocks until the dialog is closed; the current page and the back history stay as they
        // were.
        failure.exec();
        return;
    }
    // Recorded before the switch, so the back button returns to the page the search started from.
    backHistory.append(currentPage());
    emit sigSearchKeyword(keyword);
    ui->stackedWidget->setCurrentIndex(searchIndex);
    showBackButton(QSizePolicy::Minimum);
    // resetNavButtons would not do here: it would drop the entry just recorded and hide the back
    // button. currentPageCode keeps its value, so going back can mark the old entry again.
    clearNavSelection();
}
