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
    PageInfoWidget *pager() const { return widgetPageInfo; }
    QWidget *cardArea() const { return allCate_sortDrvs_widget; }
    QLabel *counterLabel() const { return allCate_middle_title_counter_label; }
    QLabel *titleLabel() const { return allCate_middle_title_name_label; }
    QWidget *pagerArea() const { return allCate_bottom_widget; }
    QWidget *contentWrapper() const { return allCate_total_wrapper_widget; }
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

    QWidget *allCate_widget = nullptr;
    QWidget *allCate_total_wrapper_widget = nullptr;
    QWidget *allCate_top_wrapper_widget = nullptr;
    QWidget *allCate_middle_title_wrapper_widget = nullptr;
    QWidget *allCate_middle_content = nullptr;
    QLabel *allCate_middle_title_name_label = nullptr;
    QLabel *allCate_middle_title_counter_label = nullptr;
    QWidget *allCate_sortDrvs_widget = nullptr;
    QWidget *allCate_bottom_widget = nullptr;
    PageInfoWidget *widgetPageInfo = nullptr;
};
