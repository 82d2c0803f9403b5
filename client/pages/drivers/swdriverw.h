#pragma once

#include "client/server/serverrecords.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/swrootw.h"
#include "client/widgets/swsortcombobox.h"

#include <QMutex>
#include <QString>
#include <QVector>

class ListLoad;
class PageInfoWidget;
class QLabel;
class QScrollArea;
class QResizeEvent;

// A driver category in the page's category row.
class swDrvButton : public CusPushButton
{
    Q_OBJECT
public:
    explicit swDrvButton(DRIVERCATEGORY cate);

    DRIVERCATEGORY category;

Q_SIGNALS:
    void sigSendButtonInfo(DRIVERCATEGORY cate);
};

// The driver catalogue: a row of up to nine category buttons, the drivers of
// the chosen category as a paged list of driver cards, a counter, a sort box
// and a pager. Requests go through the page's server client; replies change
// the page under loadMutex, and refresh() gives up at once while one does.
// The page holds its request as a ListLoad, which says which reply it shows
// and what a failure does; a note beside the counter says why a reload
// failed.
class SwDriverW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwDriverW(QWidget *parent = nullptr);
    ~SwDriverW() override;

    void refresh(const QString &arg) override;

    // Read-only views for the window and its tests.
    int pageSizeValue() const { return pageSize; }
    int currentPageValue() const { return currentPage; }
    QString shownCategoryId() const { return categoryId; }
    QString orderKey() const { return orderWay; }
    const QVector<swDrvButton *> &buttons() const { return categoryButtons; }
    SwSortComboBox *sortBox() { return &sortComboBox; }
    PageInfoWidget *pager() const { return pageSwitcher; }
    QWidget *cardArea() const { return cardsWidget; }
    QLabel *counterLabel() const { return countLabel; }
    QLabel *titleLabel() const { return categoryNameLabel; }
    QWidget *pagerArea() const { return pagerWidget; }
    QWidget *contentWrapper() const { return wrapperWidget; }
    QLabel *failureNoteLabel() const { return failureNote; }
    // The list asked for last: the only one whose reply the page shows.
    const queryPageListByID &askedFor() const;

    // Sort texts and the server key each sends; anything else sends "star".
    static QString orderWayFor(const QString &sortText);

Q_SIGNALS:
    void sigRefeshInterFace();

public Q_SLOTS:
    void slotGetDrvCategory(QVector<DRIVERCATEGORY> &cate);
    // A page list's reply; shown only when `query` is the list the page
    // wants now, else dropped.
    void slotGetDrvDetails(QString categoryID, QVector<DRIVERINFO> &drvs, DRVSORTINFO pageinfo,
                           const queryPageListByID &query);
    void slotGetSortName(DRIVERCATEGORY cate);
    void slotGetComboBoxText(QString text);
    void slotGoToPage(int newPage);
    void slotGetAppGroup(QVector<APPGROUP> &group);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void buildDriverCards(QVector<DRIVERINFO> &drvs);
    void onQueryFailed(const queryPageListByID &query, int code);
    void showWaiting();
    void clearCards();
    void onCategoryButtonClicked(swDrvButton *button);
    void requestDrivers(const QString &category, int pageNo);
    void showNoResult();

    SwSortComboBox sortComboBox;
    int currentPage = 1;
    bool resetPagerOnReply = false;
    QString categoryId = QStringLiteral("none");
    QString orderWay = QStringLiteral("star");
    QVector<swDrvButton *> categoryButtons;
    int pageSize = 8;
    QMutex loadMutex;
    DRIVERCATEGORY defaultCategory;
    bool categoriesLoaded = false;
    QString requestedCategoryId;
    bool sortSettled = true;
    bool pageSettled = true;
    QScrollArea *scrollArea = nullptr;
    ListLoad *load = nullptr;
    QLabel *failureNote = nullptr;

    QWidget *contentsWidget = nullptr;
    QWidget *wrapperWidget = nullptr;
    QWidget *categoryRowsWidget = nullptr;
    QWidget *titleRowWidget = nullptr;
    QWidget *middleContent = nullptr;
    QLabel *categoryNameLabel = nullptr;
    QLabel *countLabel = nullptr;
    QWidget *cardsWidget = nullptr;
    QWidget *pagerWidget = nullptr;
    PageInfoWidget *pageSwitcher = nullptr;
};
