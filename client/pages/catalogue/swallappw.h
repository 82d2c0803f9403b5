#pragma once

#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"
#include "client/widgets/swsortcombobox.h"

#include <QSet>
#include <QString>
#include <QVector>

class CusPushButton;
class ListLoad;
class PageInfoWidget;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QResizeEvent;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class swAllAppButton;

// The whole catalogue by category: a bar of category buttons ("所有软件"
// first), a title with a sort box, a grid of app cards and a pager. Every
// choice (category, sort, page) asks the server for one page; the category
// shown changes only when its reply arrives, and a failed choice is retried
// for the choice made. The page holds its request as a ListLoad, which says
// which reply it shows and what a failure does; a note beside the title
// says why a reload failed.
//
// Columns and page size follow the page: columns from the width the grid
// really has, rows from the height. A burst of resizes reloads once, after
// the size has settled; the category bar's shape depends on the width alone.
class SwAllAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAllAppW(QWidget *parent = nullptr);
    ~SwAllAppW() override;

    // "1" lays the category bar out again before reloading the current
    // category; anything else only reloads.
    void refresh(const QString &arg) override;

    // The server key of a sort text; unknown texts sort by downloads.
    static QString sortKeyForText(const QString &text);

    // Read-only views for the main window and tests.
    int columnCount() const { return columns; }
    int pageSizeValue() const { return pageSize; }
    int currentPageValue() const { return currentPage; }
    QString shownCategoryId() const { return categoryId; }
    QString orderKey() const { return orderWay; }
    const QVector<swAllAppButton *> &buttons() const { return categoryButtons; }
    SwSortComboBox *sortBox() { return &sortComboBox; }
    PageInfoWidget *pager() const { return pageSwitcher; }
    QWidget *cardArea() const { return cardsWidget; }
    QWidget *categoryBar() const { return categoryBarWidget; }
    QLabel *titleLabel() const { return categoryNameLabel; }
    QLabel *counterLabel() const { return countLabel; }
    QWidget *pagerArea() const { return pagerWidget; }
    QWidget *contentWrapper() const { return wrapperWidget; }
    // The width the card grid and the category bar have: the page less its
    // side margins and the vertical scroll bar.
    int gridWidth() const;
    QLabel *failureNoteLabel() const { return failureNote; }
    // The list asked for last: the only one whose reply the page shows.
    const queryPageListByID &askedFor() const;
    // True while a page request is unanswered or a resize has not settled.
    bool isLoading() const;
    // Rows of the category bar as laid out now (1 or 2).
    int categoryRowCount() const;

Q_SIGNALS:
    void sigGoToAppDetailPage(QString id);
    void sigRefeshInterFace();

public Q_SLOTS:
    void on_pushButton_allApps_clicked();
    void goToAppDetailPage(QString id);
    // A page list's reply; shown only when `query` is the list the page
    // wants now, else dropped.
    void slotGetAppDetails(QString categoryID, QVector<APPDETAILS> &apps, APPSORTINFO pageinfo,
                           const queryPageListByID &query);
    void slotGetAppCategory(QVector<APPCATEGORY> &cate);
    void slotGetAppGroup(QVector<APPGROUP> &group);
    void slotGetSortName(QString &sortName, QString &categoryID);
    void slotGetComboBoxText(QString text);
    void slotGoToPage(int newPage);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void buildTop(QVBoxLayout *wrapper);
    void buildMiddle(QVBoxLayout *wrapper);
    // The category a request is for: the choice pending, else the one shown.
    QString targetCategory() const;
    void requestPage(int pageNo);
    void choose(const QString &category);
    void highlight(CusPushButton *selected);
    void layoutCategoryBar();
    bool needsTwoRows() const;
    void clearCards();
    void fillGrid(const QVector<APPDETAILS> &apps);
    void showNoResult();
    void onPageFailed(const queryPageListByID &query, int code);
    void showWaiting();
    void settle();

    SwSortComboBox sortComboBox;
    int currentPage = 1;
    bool resetPager = false;
    QString categoryId = QStringLiteral("none");
    QString orderWay = QStringLiteral("totalDownloadedCount");
    QSet<QString> knownCategories;
    QVector<swAllAppButton *> categoryButtons;
    int columns = 2;
    int pageSize = 10;
    int categoryCount = 0;
    QVBoxLayout *categoryRows = nullptr;
    QHBoxLayout *firstRow = nullptr;
    QHBoxLayout *secondRow = nullptr;
    bool categoriesLoaded = false;
    // A choice made (a category button or "所有软件") whose reply has not
    // come yet; "所有软件" is the empty id.
    bool choicePending = false;
    QString pendingCategoryId;
    bool sortSettled = true;
    bool pageSettled = true;
    QScrollArea *scrollArea = nullptr;
    QTimer *settleTimer = nullptr;
    ListLoad *load = nullptr;
    QLabel *failureNote = nullptr;
    bool reloadOnSettle = false;

    QWidget *contentsWidget = nullptr;
    QWidget *wrapperWidget = nullptr;
    QWidget *categoryBarWidget = nullptr;
    QWidget *categoryRowsWidget = nullptr;
    CusPushButton *allAppsButton = nullptr;
    QWidget *titleRowWidget = nullptr;
    QLabel *categoryNameLabel = nullptr;
    QLabel *countLabel = nullptr;
    QWidget *middleContent = nullptr;
    QWidget *cardsWidget = nullptr;
    QWidget *pagerWidget = nullptr;
    PageInfoWidget *pageSwitcher = nullptr;
};
