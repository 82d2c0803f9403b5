#include "client/pages/catalogue/swsearchresult.h"

#include "client/pages/catalogue/swsearchresultappdetail.h"
#include "client/pages/common/catalogueparts.h"
#include "client/pages/common/listload.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/pageinfowidget.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSelectedTabStyle = QStringLiteral(
    "QPushButton{border:0px;border-bottom:2px solid #007AFF;color:#007AFF;font-size:14px;font-weight:bold;}");
const QString kUnselectedTabStyle =
    QStringLiteral("QPushButton{border:0px;color:#333333;font-size:14px;font-weight:bold;}");
const QString kNoResultStyle = QStringLiteral(
    "QLabel{font-family :微软雅黑;font-size:18px;color:#888888;background: #FFFFFF;}");
const QString kCountStyle =
    QStringLiteral("QLabel{font-size: 13px;font-weight: 400;color: #888888;line-height: 20px;}");
// A resize settles this long before the list is asked for again.
const int kResizeSettleMs = 200;
// The two tabs' lists.
const QString kAppsList = QStringLiteral("apps");
const QString kDriversList = QStringLiteral("drivers");

QWidget *namedWidget(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

template<typename Layout>
Layout *tight(Layout *layout)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel *titleLabel(QWidget *parent, const QString &text, int width)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:13px;"));
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

} // namespace

QString swSearchResult::orderWayFor(const QString &sortText)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("下载量"), QStringLiteral("totalDownloadedCount")},
        {QStringLiteral("更新时间"), QStringLiteral("createdTime")},
        {QStringLiteral("大小"), QStringLiteral("size")},
        {QStringLiteral("名称"), QStringLiteral("title")},
    };
    return keys.value(sortText, QStringLiteral("star"));
}

swSearchResult::swSearchResult(QWidget *parent)
    : SwRootW(parent)
    , load(new ListLoad(this))
    , resizeTimer(new QTimer(this))
    , waitTimer(new QTimer(this))
{
    buildForm();
    totalLabel->setStyleSheet(kCountStyle);
    sortComboBox.addItems({QStringLiteral("默认排序"), QStringLiteral("评分"), QStringLiteral("下载量"),
                           QStringLiteral("更新时间"), QStringLiteral("大小"), QStringLiteral("名称")});
    load->setDeadline(kBatchTimeLimitMs);
    resizeTimer->setSingleShot(true);
    waitTimer->setSingleShot(true);
    waitTimer->setObjectName(QStringLiteral("waitTimer"));
    resizeTimer->setObjectName(QStringLiteral("resizeTimer"));
    connect(waitTimer, &QTimer::timeout, this, &swSearchResult::onWaitStep);
    connect(load, &ListLoad::timedOut, this, &swSearchResult::onBatchTimeout);
    connect(resizeTimer, &QTimer::timeout, this, &swSearchResult::queryCurrentTab);
    connect(&sortComboBox, &QComboBox::currentTextChanged, this, &swSearchResult::slotGetComboBoxText);
    connect(pageSwitcher, &PageInfoWidget::gotoPage, this, &swSearchResult::slotGoToPage);
    connect(this, &swSearchResult::searchFinished, this, &swSearchResult::onSearchFinished);
    connect(appTab, &QPushButton::clicked, this, &swSearchResult::onAppTabClicked);
    connect(driverTab, &QPushButton::clicked, this,
            &swSearchResult::onDriverTabClicked);
    pagerWidget->hide();
    appTab->setStyleSheet(kSelectedTabStyle);
    driverTab->setStyleSheet(kUnselectedTabStyle);
}

swSearchResult::~swSearchResult() = default;

void swSearchResult::buildForm()
{
    setObjectName(QStringLiteral("swSearchResult"));
    resize(833, 574);
    auto *pageLayout = tight(new QGridLayout(this));
    contentsWidget = namedWidget(nullptr, "top_widget");
    auto *sides = tight(new QHBoxLayout(contentsWidget));
    sides->addSpacing(26);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 10, 0, 10);
    sides->addLayout(column);
    sides->addSpacing(26);

    QWidget *tabs = namedWidget(contentsWidget, "widgetCategoryWrapper");
    tabs->setFixedHeight(30);
    auto *tabColumn = tight(new QVBoxLayout(tabs));
    auto *tabRow = tight(new QHBoxLayout);
    appTab = new CusPushButton(tabs);
    appTab->setObjectName(QStringLiteral("appcate_pushButton"));
    appTab->setText(QStringLiteral("应用"));
    appTab->setMinimumSize(50, 23);
    driverTab = new CusPushButton(tabs);
    driverTab->setObjectName(QStringLiteral("drivercate_pushButton"));
    driverTab->setText(QStringLiteral("驱动"));
    driverTab->setMinimumSize(50, 23);
    tabSpacer = new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    tabRow->addWidget(appTab);
    tabRow->addSpacerItem(tabSpacer);
    tabRow->addWidget(driverTab);
    tabRow->addStretch();
    tabColumn->addStretch();
    tabColumn->addLayout(tabRow);
    auto *line = new QFrame(tabs);
    line->setObjectName(QStringLiteral("line_14"));
    line->setFixedHeight(1);
    line->setMinimumWidth(780);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    tabColumn->addWidget(line);
    column->addWidget(tabs);
    column->addSpacing(10);

    QWidget *totals = namedWidget(contentsWidget, "totalResult_widget");
    totals->setFixedHeight(25);
    totals->setMinimumWidth(780);
    totalLabel = new QLabel(QStringLiteral("共0款软件"), totals);
    totalLabel->setObjectName(QStringLiteral("total_search_lable"));
    totalLabel->setTextFormat(Qt::PlainText);
    totalLabel->setMinimumSize(150, 20);
    totalLabel->setMaximumSize(350, 20);
    auto *totalRow = tight(new QHBoxLayout(totals));
    totalRow->addWidget(totalLabel);
    failureNote = CatalogueParts::makeFailureNote(totals);
    totalRow->addWidget(failureNote);
    totalRow->addStretch();
    totalRow->addWidget(&sortComboBox);
    column->addWidget(totals);
    column->addSpacing(10);

    column->addWidget(buildTitleRow(contentsWidget));

    QWidget *listContainer = namedWidget(contentsWidget, "listContainer_widget");
    listContainer->setMinimumWidth(780);
    auto *listColumn = tight(new QVBoxLayout(listContainer));
    rowsWidget = namedWidget(listContainer, "applist_widget");
    rowsWidget->setMinimumSize(780, 400);
    pagerWidget = namedWidget(listContainer, "pagelist_widget");
    pagerWidget->setMinimumWidth(780);
    pagerWidget->setFixedHeight(35);
    auto *pagerRow = tight(new QHBoxLayout(pagerWidget));
    pageSwitcher = new PageInfoWidget(pagerWidget);
    pageSwitcher->setObjectName(QStringLiteral("widgetPageInfo"));
    pageSwitcher->setFixedSize(500, 23);
    pagerRow->addStretch();
    pagerRow->addWidget(pageSwitcher);
    pagerRow->addStretch();
    listColumn->addWidget(rowsWidget);
    listColumn->addStretch();
    listColumn->addWidget(pagerWidget);
    column->addWidget(listContainer, 1);

    resultScrollArea = new QScrollArea;
    resultScrollArea->setObjectName(QStringLiteral("resultScrollArea"));
    resultScrollArea->setWidget(contentsWidget);
    resultScrollArea->setWidgetResizable(true);
    resultScrollArea->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(resultScrollArea, 0, 0);
}

// The column titles, laid out like the columns of a result row so that
// each title stands over its column.
QWidget *swSearchResult::buildTitleRow(QWidget *parent)
{
    QWidget *titles = namedWidget(parent, "myApp_title_wrapper_widget");
    titles->setFixedHeight(30);
    titles->setStyleSheet(QStringLiteral("#myApp_title_wrapper_widget{background:#F8F8F8;\nborder-radius:6px;}"));
    titles->setAttribute(Qt::WA_StyledBackground);
    auto *row = tight(new QHBoxLayout(titles));
    row->addSpacing(16);
    row->addWidget(titleLabel(titles, QStringLiteral("名称"), 0), 1);
    QWidget *details = new QWidget(titles);
    details->setFixedWidth(280);
    auto *detailRow = tight(new QHBoxLayout(details));
    detailRow->addSpacing(30);
    detailRow->addWidget(titleLabel(details, QStringLiteral("分类"), 100));
    detailRow->addSpacing(30);
    detailRow->addWidget(titleLabel(details, QStringLiteral("大小"), 60));
    detailRow->addSpacing(30);
    detailRow->addWidget(titleLabel(details, QStringLiteral("星级"), 70));
    detailRow->addSpacing(5);
    row->addWidget(details);
    QWidget *action = new QWidget(titles);
    action->setFixedWidth(100);
    auto *actionRow = tight(new QHBoxLayout(action));
    actionRow->setContentsMargins(0, 0, 10, 0);
    QLabel *actionTitle = titleLabel(action, QStringLiteral("操作"), 60);
    actionTitle->setAlignment(Qt::AlignCenter);
    actionRow->addWidget(actionTitle);
    row->addWidget(action);
    return titles;
}

bool swSearchResult::isIdle() const
{
    return !load->isAwaiting();
}

QList<swSearchResultAppDetail *> swSearchResult::rows() const
{
    return rowsWidget->findChildren<swSearchResultAppDetail *>(QString(), Qt::FindDirectChildrenOnly);
}

void swSearchResult::slotsGetSearchKeyword(QString &newKeyword)
{
    appPage = 1;
    driverPage = 1;
    orderWay = QStringLiteral("star");
    {
        // The box shows the order the new search uses, without asking again.
        const QSignalBlocker quiet(&sortComboBox);
        sortComboBox.setCurrentIndex(0);
    }
    sortComboBox.update();
    keyword = newKeyword;
    appResults.clear();
    driverResults.clear();
    refresh(keyword);
}

void swSearchResult::refresh(const QString &arg)
{
    if (!arg.isEmpty())
        keyword = arg;
    if (keyword.isEmpty())
        return;
    if (shownKeyword == keyword && category >= 0) {
        queryCurrentTab();
        return;
    }
    clearList();
    pagerWidget->hide();
    totalLabel->hide();
    failureNote->hide();
    if (!isIdle()) {
        waitForIdle(WaitingSearch);
        return;
    }
    category = -1;
    appPage = 1;
    driverPage = 1;
    const queryPageListByID apps = queryFor(false, 1);
    const queryPageListByID drivers = queryFor(true, 1);
    Http_conn *batch = startBatch();
    load->ask(apps);
    load->askAlso(drivers);
    sendQuery(batch, apps);
    sendQuery(batch, drivers);
}

void swSearchResult::queryCurrentTab()
{
    if (keyword.isEmpty())
        return;
    awaitCurrentTab();
    if (!isIdle()) {
        waitForIdle(WaitingQuery);
        return;
    }
    const queryPageListByID query = currentQuery();
    Http_conn *batch = startBatch();
    load->ask(query);
    sendQuery(batch, query);
}

// Calls made while a batch is under way wait in steps for it to end. They
// share one wait, so a burst of sorts, pages and searches sends one request
// for the latest choice; a whole search covers a query of the shown tab.
void swSearchResult::waitForIdle(Waiting what)
{
    waiting = std::max(waiting, what);
    if (!waitTimer->isActive())
        waitTimer->start(kWaitStepMs);
}

void swSearchResult::onWaitStep()
{
    const Waiting what = waiting;
    waiting = WaitingNothing;
    if (what == WaitingSearch)
        refresh(QString());
    else if (what == WaitingQuery)
        queryCurrentTab();
}

Http_conn *swSearchResult::startBatch()
{
    // This batch already asks with the settled size: a resize has nothing left to ask.
    resizeTimer->stop();
    if (batchConn)
        batchConn->deleteLater();
    batchConn = new Http_conn(this);
    connect(batchConn, &Http_conn::getDataResult, &conn, &Http_conn::getDataResult);
    connect(batchConn, &Http_conn::sigQueryPageListByCategoryIdFinished, this,
            [this](const QString &id, QVector<APPDETAILS> &apps, const APPSORTINFO &info,
                   const queryPageListByID &query) { slotsGetSearchResult(id, apps, info, query); });
    connect(batchConn, &Http_conn::sigQueryDrvPageListByCategoryIdFinished, this,
            [this](const QString &id, QVector<DRIVERINFO> &drvs, const DRVSORTINFO &info,
                   const queryPageListByID &query) { slotsGetDrvSearchResult(id, drvs, info, query); });
    connect(batchConn, &Http_conn::sigQueryPageListByCategoryIdFailed, this, &swSearchResult::onQueryFailed);
    // The previous batch's replies went with its client.
    load->abandon();
    return batchConn;
}

queryPageListByID swSearchResult::queryFor(bool drivers, int pageNo) const
{
    queryPageListByID query;
    query.orderWay = orderWay;
    query.pageNo = pageNo;
    query.pageSize = pageSize;
    query.searchName = keyword;
    // Over all categories; the tab travels in the request's own field.
    query.list = drivers ? kDriversList : kAppsList;
    return query;
}

queryPageListByID swSearchResult::currentQuery() const
{
    const bool drivers = category != 0;
    return queryFor(drivers, drivers ? driverPage : appPage);
}

void swSearchResult::sendQuery(Http_conn *to, const queryPageListByID &query)
{
    if (query.list == kDriversList)
        to->httpQueryDrvPageListsByCategoryID(query);
    else
        to->httpQueryPageListsByCategoryID(query);
}

void swSearchResult::awaitCurrentTab()
{
    if (load->isShown(currentQuery()))
        return;
    clearList();
    pagerWidget->hide();
    totalLabel->hide();
    failureNote->hide();
}

void swSearchResult::slotsGetSearchResult(QString, QVector<APPDETAILS> &apps, APPSORTINFO pageinfo,
                                          const queryPageListByID &query)
{
    if (load->answer(query)) {
        appSortInfo = pageinfo;
        appResults = apps;
    }
    finishReply();
}

void swSearchResult::slotsGetDrvSearchResult(QString, QVector<DRIVERINFO> &drvs, DRVSORTINFO pageinfo,
                                             const queryPageListByID &query)
{
    if (load->answer(query)) {
        drvSortInfo = pageinfo;
        driverResults = drvs;
    }
    finishReply();
}

void swSearchResult::finishReply()
{
    if (isIdle())
        emit searchFinished();
}

// A whole search fails for both tabs alike; an earlier query's failure says
// nothing of the list the tab asks for now.
void swSearchResult::onQueryFailed(const queryPageListByID &query, int code)
{
    const ListLoad::Failure failure = load->replyFailed(query);
    if (failure != ListLoad::Failure::Ignored)
        showFailure(failure == ListLoad::Failure::KeepShown, code);
}

void swSearchResult::showFailure(bool keepShown, int code)
{
    if (keepShown) {
        CatalogueParts::showFailureNote(failureNote, code);
        return;
    }
    clearList();
    pagerWidget->hide();
    totalLabel->hide();
    CatalogueParts::showLoadFailure(rowsWidget, code);
}

void swSearchResult::onBatchTimeout()
{
    qWarning() << "swSearchResult: no answer within" << kBatchTimeLimitMs << "ms for" << keyword;
    // Its late replies go with it.
    batchConn->deleteLater();
    batchConn = nullptr;
    showFailure(load->loadFailed() == ListLoad::Failure::KeepShown, CatalogueParts::kNoAnswerCode);
    emit conn.getDataResult(false);
}

void swSearchResult::onSearchFinished()
{
    if (category < 0) {
        // A whole search shows its tabs once both answered.
        if (!load->answerFor(kAppsList) || !load->answerFor(kDriversList))
            return;
        chooseTab();
    }
    if (const queryPageListByID *answered = load->answerFor(category == 1 ? kDriversList : kAppsList))
        rebuildList(*answered);
}

void swSearchResult::chooseTab()
{
    if (!appResults.isEmpty() || driverResults.isEmpty()) {
        category = 0;
        tabSpacer->changeSize(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
        appTab->setStyleSheet(kSelectedTabStyle);
        appTab->show();
        driverTab->setStyleSheet(kUnselectedTabStyle);
        driverTab->setVisible(!driverResults.isEmpty());
    } else {
        category = 1;
        tabSpacer->changeSize(0, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
        appTab->hide();
        appTab->setStyleSheet(kUnselectedTabStyle);
        driverTab->setStyleSheet(kSelectedTabStyle);
        driverTab->show();
    }
    appTab->parentWidget()->layout()->invalidate();
}

void swSearchResult::rebuildList(const queryPageListByID &answered)
{
    clearList();
    failureNote->hide();
    shownKeyword = keyword;
    load->show(answered);
    totalLabel->show();
    if (category != 1 && appResults.isEmpty()) {
        showNoResult();
        return;
    }
    auto *rowsColumn = tight(new QVBoxLayout);
    pagerWidget->show();
    if (category == 1) {
        totalLabel->setText(QStringLiteral("共%1款设备驱动").arg(drvSortInfo.total));
        pageSwitcher->setPageInfo(drvSortInfo.pages, drvSortInfo.current);
        addDriverRows(rowsColumn);
    } else {
        totalLabel->setText(QStringLiteral("共%1款软件").arg(appSortInfo.total));
        pageSwitcher->setPageInfo(appSortInfo.pages, appSortInfo.current);
        addAppRows(rowsColumn);
    }
    rowsColumn->addStretch();
    rowsWidget->setLayout(rowsColumn);
}

void swSearchResult::addAppRows(QVBoxLayout *column)
{
    for (const APPDETAILS &app : qAsConst(appResults)) {
        auto *row = new swSearchResultAppDetail(rowsWidget);
        row->setInfo(app.title, firstLine(app.description), app.size, app.categoryName, app.star, app.software,
                     iconPathOrDefault(localIconPath(app.software), app.iconPath), app.id, false, app.method,
                     app.isException, app.exceptionDesc);
        connect(row, &swSearchResultAppDetail::sigAppClicked, this, &swSearchResult::slotGotoAppDetailPage);
        column->addWidget(row);
    }
}

void swSearchResult::addDriverRows(QVBoxLayout *column)
{
    for (const DRIVERINFO &driver : qAsConst(driverResults)) {
        auto *row = new swSearchResultAppDetail(rowsWidget);
        row->setInfo(driver.driveName, firstLine(driver.descript), driver.size, driver.categoryName,
                     driver.star, driver.packageName,
                     iconPathOrDefault(localIconPath(driver.packageName), driver.iconPath), driver.id, true, -1,
                     0, QString());
        column->addWidget(row);
    }
}

void swSearchResult::showNoResult()
{
    pagerWidget->hide();
    auto *label = new QLabel(QStringLiteral("无搜索结果"), rowsWidget);
    label->setObjectName(QStringLiteral("noResult_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(kNoResultStyle);
    auto *column = new QVBoxLayout;
    column->addWidget(label);
    rowsWidget->setLayout(column);
    totalLabel->setText(QStringLiteral("共%1款软件").arg(0));
}

void swSearchResult::clearList()
{
    load->clear();
    const QObjectList children = rowsWidget->children();
    for (QObject *child : children) {
        if (child->isWidgetType())
            delete child;
    }
    delete rowsWidget->layout();
}

void swSearchResult::slotGetComboBoxText(QString text)
{
    qDebug() << "swSearchResult sort" << text;
    orderWay = orderWayFor(text);
    queryCurrentTab();
}

void swSearchResult::slotGoToPage(int newPage)
{
    if (category != 0)
        driverPage = newPage;
    else
        appPage = newPage;
    queryCurrentTab();
}

void swSearchResult::slotGotoAppDetailPage(QString id)
{
    emit sigGotAppDetailPage(id);
}

void swSearchResult::selectTab(int tab)
{
    appTab->setStyleSheet(tab == 0 ? kSelectedTabStyle : kUnselectedTabStyle);
    driverTab->setStyleSheet(tab == 1 ? kSelectedTabStyle : kUnselectedTabStyle);
    resultScrollArea->horizontalScrollBar()->setValue(0);
    category = tab;
    queryCurrentTab();
}

void swSearchResult::onAppTabClicked()
{
    selectTab(0);
}

void swSearchResult::onDriverTabClicked()
{
    selectTab(1);
}

void swSearchResult::resizeEvent(QResizeEvent *event)
{
    SwRootW::resizeEvent(event);
    // At least one row, however low the window.
    const int rows = std::max(1, (event->size().height() - 130) / 60);
    if (rows == pageSize)
        return;
    pageSize = rows;
    appPage = 1;
    driverPage = 1;
    clearList();
    pagerWidget->hide();
    // A burst of resizes asks once, when the size has settled.
    resizeTimer->start(kResizeSettleMs);
}
