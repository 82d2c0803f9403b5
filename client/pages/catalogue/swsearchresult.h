#pragma once

#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"
#include "client/widgets/swsortcombobox.h"

#include <QPointer>
#include <QString>
#include <QVector>

class CusPushButton;
class ListLoad;
class PageInfoWidget;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QTimer;
class QVBoxLayout;
class swSearchResultAppDetail;

// The results of a keyword search. A search asks the server for apps and for
// drivers over all categories (one batch of two requests) and shows one tab,
// "应用" or "驱动", as a paged list of result rows with a count, a sort box and
// a pager. Later sorts, pages and tab switches ask for the shown tab alone.
//
// The page holds its requests as a ListLoad, the tab in each request's
// `list`: only the answer to what the shown tab asks for now fills the
// list; a note beside the count says why a reload failed.
//
// One batch is under way at a time; searches and queries that come meanwhile
// wait in 1000 ms steps and then send one request for the latest choice. A batch unanswered after 15 s counts as failed
// (list emptied, the page base retries) and its late replies are dropped, so
// a server that never answers holds the page for 15 s at most.
class swSearchResult : public SwRootW
{
    Q_OBJECT
public:
    explicit swSearchResult(QWidget *parent = nullptr);
    ~swSearchResult() override;

    // A non-empty argument is a new keyword; an empty one reloads: the shown
    // tab when the list shows the stored keyword, else the whole search.
    void refresh(const QString &arg) override;

    static QString orderWayFor(const QString &sortText);
    static constexpr int kBatchTimeLimitMs = 15000;
    static constexpr int kWaitStepMs = 1000;

    // Read-only views for the main window and tests.
    QString keywordValue() const { return keyword; }
    QString shownKeywordValue() const { return shownKeyword; }
    QString orderKey() const { return orderWay; }
    int categoryValue() const { return category; }
    int pageSizeValue() const { return pageSize; }
    int appPageValue() const { return appPage; }
    int driverPageValue() const { return driverPage; }
    bool isIdle() const;
    SwSortComboBox *sortBox() { return &sortComboBox; }
    PageInfoWidget *pager() const { return pageSwitcher; }
    QWidget *pagerArea() const { return pagerWidget; }
    QWidget *listWidget() const { return rowsWidget; }
    QLabel *countLabel() const { return totalLabel; }
    QLabel *failureNoteLabel() const { return failureNote; }
    CusPushButton *appTabButton() const { return appTab; }
    CusPushButton *driverTabButton() const { return driverTab; }
    QList<swSearchResultAppDetail *> rows() const;

Q_SIGNALS:
    void sigGotAppDetailPage(QString id);
    void searchFinished();

public Q_SLOTS:
    // Replies, kept only when `query` is what the tab asks for now.
    void slotsGetSearchResult(QString categoryID, QVector<APPDETAILS> &apps, APPSORTINFO pageinfo,
                              const queryPageListByID &query);
    void slotsGetDrvSearchResult(QString categoryID, QVector<DRIVERINFO> &drvs, DRVSORTINFO pageinfo,
                                 const queryPageListByID &query);
    void slotsGetSearchKeyword(QString &keyword);
    void slotGetComboBoxText(QString text);
    void slotGotoAppDetailPage(QString id);
    void onAppTabClicked();
    void onDriverTabClicked();
    void slotGoToPage(int newPage);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    QWidget *buildTitleRow(QWidget *parent);
    Http_conn *startBatch();
    void finishReply();
    void onQueryFailed(const queryPageListByID &query, int code);
    void showFailure(bool keepShown, int code);
    queryPageListByID queryFor(bool drivers, int pageNo) const;
    // What the shown tab asks for now.
    queryPageListByID currentQuery() const;
    void onBatchTimeout();
    void onSearchFinished();
    void chooseTab();
    void rebuildList(const queryPageListByID &answered);
    void addAppRows(QVBoxLayout *column);
    void addDriverRows(QVBoxLayout *column);
    void showNoResult();
    void clearList();
    void queryCurrentTab();
    void sendQuery(Http_conn *to, const queryPageListByID &query);
    // Empties the list, the count and the pager unless they show the list
    // the tab asks for now (a reload of it keeps them until the answer).
    void awaitCurrentTab();
    void selectTab(int tab);
    enum Waiting { WaitingNothing, WaitingQuery, WaitingSearch };
    void waitForIdle(Waiting what);
    void onWaitStep();

    SwSortComboBox sortComboBox;
    QVector<APPDETAILS> appResults;
    QVector<DRIVERINFO> driverResults;
    QString keyword;
    QString shownKeyword;
    QString orderWay = QStringLiteral("star");
    int appPage = 1;
    int driverPage = 1;
    int category = -1;
    int pageSize = 7;
    APPSORTINFO appSortInfo;
    DRVSORTINFO drvSortInfo;
    // The batch asked for: one request per tab, told apart by their `list`.
    ListLoad *load = nullptr;
    QLabel *failureNote = nullptr;
    QScrollArea *resultScrollArea = nullptr;
    // The server client of the batch under way; a new one per batch.
    QPointer<Http_conn> batchConn;
    QTimer *resizeTimer = nullptr;
    QTimer *waitTimer = nullptr;
    Waiting waiting = WaitingNothing;

    QWidget *contentsWidget = nullptr;
    CusPushButton *appTab = nullptr;
    CusPushButton *driverTab = nullptr;
    QSpacerItem *tabSpacer = nullptr;
    QLabel *totalLabel = nullptr;
    QWidget *rowsWidget = nullptr;
    QWidget *pagerWidget = nullptr;
    PageInfoWidget *pageSwitcher = nullptr;
};
