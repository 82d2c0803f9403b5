/*
 * Shows one page of drivers at a time, chosen by category, sort order and page number. The
 * categories are fetched first; their reply builds the buttons and asks for the first category's
 * list. Category clicks, sorting, paging, refreshes and resizes lead to requestDrivers, which
 * records the query in load before sending it, and a reply or failure counts only if load accepts
 * its query. categoryId changes when the outcome is in, not on the click, while sortSettled and
 * pageSettled tell refresh whether a sort or page turn still lacks its answer.
 */
#include "client/pages/drivers/swdriverw.h"

#include "client/pages/common/catalogueparts.h"
#include "client/pages/common/listload.h"
#include "client/pages/drivers/driverform.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/pageinfowidget.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using CatalogueParts::clearContainer;
using CatalogueParts::namedWidget;
using CatalogueParts::tight;

const int kMaxCategories = 9;

const QString kNormalStyle = QStringLiteral(
    "QPushButton { background:#F0F0F0;border-radius:12px;color:#333333;font-size:13px;font-weight: 400;"
    "line-height: 20px}");
const QString kUnselectedStyle = QStringLiteral(
    "QPushButton { background:#F0F0F0;border-radius:12px;color:#333333;font-size:13px;font-weight: 400;"
    "line-height:20px}");

QString counterText(int total)
{
    return QStringLiteral("共%1款设备驱动").arg(total);
}

} // namespace

// Holds its own copy of the category and sends it with each click. This connection is made before
// the one slotGetDrvCategory adds, and Qt runs slots in connection order, so the list is asked for
// before the buttons are restyled.
swDrvButton::swDrvButton(DRIVERCATEGORY cate)
    : CusPushButton(nullptr)
    , category(cate)
{
    setText(category.name);
    connect(this, &QPushButton::clicked, this, [this] { emit sigSendButtonInfo(category); },
            Qt::DirectConnection);
}

// Maps the text of the sort box to the key sent as orderWay. The default order and the rating both
// give star, and so does a text that is not in the table.
QString SwDriverW::orderWayFor(const QString &sortText)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("默认排序"), QStringLiteral("star")},
        {QStringLiteral("评分"), QStringLiteral("star")},
        {QStringLiteral("下载量"), QStringLiteral("totalDownloadedCount")},
        {QStringLiteral("更新时间"), QStringLiteral("createdTime")},
        {QStringLiteral("大小"), QStringLiteral("size")},
        {QStringLiteral("名称"), QStringLiteral("title")},
    };
    return keys.value(sortText, QStringLiteral("star"));
}

SwDriverW::SwDriverW(QWidget *parent)
    : SwRootW(parent)
    , load(new ListLoad(this))
{
    buildForm();
    // Filled before currentTextChanged is connected below: the first item added to an empty box
    // changes its text, which would otherwise send a request before a category is known.
    sortComboBox.addItems({QStringLiteral("默认排序"), QStringLiteral("评分"), QStringLiteral("下载量"),
                           QStringLiteral("更新时间"), QStringLiteral("大小"), QStringLiteral("名称")});

    auto *titleRow = new QHBoxLayout(titleRowWidget);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(categoryNameLabel);
    titleRow->addSpacing(10);
    titleRow->addWidget(countLabel);
    failureNote = CatalogueParts::makeFailureNote(titleRowWidget);
    titleRow->addSpacing(10);
    titleRow->addWidget(failureNote);
    titleRow->addStretch();
    titleRow->addWidget(&sortComboBox);

    auto *content = new QVBoxLayout(middleContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(cardsWidget);
    content->addStretch();
    content->addSpacing(40);
    content->addWidget(pagerWidget);
    pagerWidget->hide();

    connect(&conn, &Http_conn::sigQueryDrvPageListByCategoryIdFinished, this,
            [this](const QString &id, QVector<DRIVERINFO> &drvs, DRVSORTINFO info,
                   const queryPageListByID &query) { slotGetDrvDetails(id, drvs, info, query); });
    connect(&conn, &Http_conn::sigDrvCategoryQueryAllListFinished, this, &SwDriverW::slotGetDrvCategory);
    connect(&conn, &Http_conn::sigQueryPageListByCategoryIdFailed, this, &SwDriverW::onQueryFailed);
    connect(&sortComboBox, &QComboBox::currentTextChanged, this, &SwDriverW::slotGetComboBoxText);
    connect(this, &SwDriverW::sigRefeshInterFace, this, [this] { refresh(QString()); });
    connect(pageSwitcher, &PageInfoWidget::gotoPage, this, &SwDriverW::slotGoToPage);

    // Hidden until the first list arrives or fails; the slots for both show the wrapper again.
    wrapperWidget->hide();
    conn.httpDrvCategoriesQueryAllList();
}

SwDriverW::~SwDriverW() = default;

void SwDriverW::buildForm()
{
    setObjectName(QStringLiteral("SwDriverW"));
    resize(840, 599);
    auto *pageLayout = tight(new QGridLayout(this));
    contentsWidget = namedWidget(nullptr, "allCate_widget");
    auto *outer = tight(new QHBoxLayout(contentsWidget));
    outer->addSpacing(26);
    wrapperWidget = namedWidget(contentsWidget, "allCate_total_wrapper_widget");
    wrapperWidget->setMinimumSize(780, 571);
    outer->addWidget(wrapperWidget);
    outer->addSpacing(26);

    auto *wrapper = tight(new QVBoxLayout(wrapperWidget));
    QWidget *top = namedWidget(wrapperWidget, "allCate_top_widget");
    top->setFixedHeight(40);
    auto *topColumn = tight(new QVBoxLayout(top));
    categoryRowsWidget = namedWidget(top, "allCate_top_wrapper_widget");
    categoryRowsWidget->setFixedHeight(39);
    auto *line = new QFrame(top);
    line->setObjectName(QStringLiteral("line_10"));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    topColumn->addWidget(categoryRowsWidget);
    topColumn->addWidget(line);
    wrapper->addWidget(top);

    QWidget *middle = namedWidget(wrapperWidget, "allCate_middle_widget");
    middle->setMinimumSize(780, 540);
    auto *middleColumn = tight(new QVBoxLayout(middle));
    titleRowWidget = namedWidget(middle, "allCate_middle_title_wrapper_widget");
    titleRowWidget->setFixedHeight(35);
    middleContent = namedWidget(middle, "allCate_middle_content");
    middleContent->setMinimumSize(780, 495);
    middleColumn->addWidget(titleRowWidget);
    // The content takes the page's height, so that the pager sits at its
    // foot (as on the other catalogue pages), not where 495 pixels end.
    middleColumn->addWidget(middleContent, 1);
    wrapper->addWidget(middle);

    categoryNameLabel = new QLabel(QStringLiteral("所有分类"), titleRowWidget);
    categoryNameLabel->setObjectName(QStringLiteral("allCate_middle_title_name_label"));
    categoryNameLabel->setTextFormat(Qt::PlainText);
    categoryNameLabel->setMaximumWidth(75);
    countLabel = new QLabel(counterText(0), titleRowWidget);
    countLabel->setObjectName(QStringLiteral("allCate_middle_title_counter_label"));
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setFixedSize(150, 25);
    countLabel->setStyleSheet(QStringLiteral("color:#888888;\nsize:13px;"));

    cardsWidget = namedWidget(middleContent, "allCate_sortDrvs_widget");
    cardsWidget->setMinimumSize(780, 460);
    pagerWidget = namedWidget(middleContent, "allCate_bottom_widget");
    pagerWidget->setFixedHeight(35);
    auto *pagerRow = tight(new QHBoxLayout(pagerWidget));
    pagerRow->addStretch();
    pageSwitcher = new PageInfoWidget(pagerWidget);
    pageSwitcher->setObjectName(QStringLiteral("widgetPageInfo"));
    pageSwitcher->setFixedSize(500, 23);
    pagerRow->addWidget(pageSwitcher);

    scrollArea = new QScrollArea;
    scrollArea->setWidget(contentsWidget);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(scrollArea, 0, 0);
}

const queryPageListByID &SwDriverW::askedFor() const
{
    return load->asked();
}

// Builds the button strip once. An empty reply leaves categoriesLoaded false, so the next refresh
// asks again; a later reply finds defaultCategory set and is dropped, which keeps the buttons from
// being doubled.
void SwDriverW::slotGetDrvCategory(QVector<DRIVERCATEGORY> &cate)
{
    if (cate.isEmpty()) {
        qDebug() << "empty category\n";
        return;
    }
    if (cate.size() > kMaxCategories)
        cate.resize(kMaxCategories);
    {
        // Held only for this block: slotGetSortName below can call refresh, whose tryLock would
        // fail and drop the request if the lock were still taken.
        QMutexLocker locker(&loadMutex);
        if (!defaultCategory.id.isEmpty())
            return;
        defaultCategory = cate.first();
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const DRIVERCATEGORY &c : cate) {
        auto *button = new swDrvButton(c);
        button->setFixedSize(78, 24);
        // categoryButtons is still empty for the first button, so that one is drawn as selected;
        // its category is the defaultCategory asked for below.
        button->setStyleSheet(categoryButtons.isEmpty() ? CatalogueParts::selectedButtonStyle : kNormalStyle);
        connect(button, &swDrvButton::sigSendButtonInfo, this, &SwDriverW::slotGetSortName);
        connect(button, &QPushButton::clicked, this, [this, button] { onCategoryButtonClicked(button); },
                Qt::DirectConnection);
        categoryButtons.append(button);
        row->addWidget(button);
    }
    row->addStretch();
    auto *column = new QVBoxLayout(categoryRowsWidget);
    column->setContentsMargins(0, 0, 0, 10);
    column->addLayout(row);
    slotGetSortName(defaultCategory);
    categoriesLoaded = true;
}

void SwDriverW::onCategoryButtonClicked(swDrvButton *button)
{
    for (swDrvButton *b : qAsConst(categoryButtons))
        b->setStyleSheet(b == button ? CatalogueParts::selectedButtonStyle : kUnselectedStyle);
}

void SwDriverW::requestDrivers(const QString &category, int pageNo)
{
    queryPageListByID query;
    query.orderWay = orderWay;
    query.categoryId = category;
    query.pageNo = pageNo;
    query.pageSize = pageSize;
    // A reload of the list shown keeps its cards until the answer.
    if (!load->ask(query))
        showWaiting();
    conn.httpQueryDrvPageListsByCategoryID(query);
}

void SwDriverW::showWaiting()
{
    clearCards();
    countLabel->hide();
    pagerWidget->hide();
    failureNote->hide();
}

void SwDriverW::clearCards()
{
    clearContainer(cardsWidget);
    load->clear();
}

// A click on the category shown is a refresh; another category is asked for from page 1. Going
// from a to b, requestedCategoryId becomes b while categoryId stays a, and by that difference the
// reply for b is known to need a new pager.
void SwDriverW::slotGetSortName(DRIVERCATEGORY cate)
{
    requestedCategoryId = cate.id;
    if (cate.id == categoryId) {
        refresh(QString());
        return;
    }
    categoryNameLabel->setText(cate.name);
    // The cards of the category shown so far go: none until the new list arrives.
    requestDrivers(cate.id, 1);
}

// Places an accepted answer in one of two ways. A filled page of the category shown replaces the
// cards and the total, and sets the pager to 1 only if refresh asked for that, as a page turn must
// keep the page chosen. A new category or an empty answer sets categoryId, starts again at page 1
// and sets up or hides the pager. The lock is held to the end, so a refresh meanwhile gives up.
void SwDriverW::slotGetDrvDetails(QString categoryID, QVector<DRIVERINFO> &drvs, DRVSORTINFO pageinfo,
                                  const queryPageListByID &query)
{
    QMutexLocker locker(&loadMutex);
    if (!load->answer(query)) {
        qDebug() << "driver reply for a list no longer asked for dropped:" << categoryID << query.pageNo;
        return;
    }
    requestedCategoryId.clear();
    sortSettled = true;
    pageSettled = true;
    wrapperWidget->show();
    qDebug() << "driver reply for category" << categoryID;
    clearCards();
    // Has to follow clearCards, which clears load as well.
    load->show(query);
    failureNote->hide();
    countLabel->show();
    pagerWidget->show();
    if (categoryID == categoryId && !drvs.isEmpty()) {
        buildDriverCards(drvs);
        if (resetPagerOnReply) {
            pageSwitcher->setPageInfo(pageinfo.pages, 1);
            resetPagerOnReply = false;
        }
        countLabel->setText(counterText(pageinfo.total));
        return;
    }
    categoryId = categoryID;
    currentPage = 1;
    pagerWidget->hide();
    if (drvs.isEmpty()) {
        showNoResult();
        return;
    }
    pagerWidget->show();
    pageSwitcher->setPageInfo(pageinfo.pages, pageinfo.current);
    countLabel->setText(counterText(pageinfo.total));
    buildDriverCards(drvs);
}

void SwDriverW::showNoResult()
{
    qDebug() << "driver empty result\n";
    CatalogueParts::showNoResult(cardsWidget);
    countLabel->setText(counterText(0));
}

// cardsWidget must have no layout here, as Qt refuses a second one; slotGetDrvDetails clears it
// beforehand. The cards start as children of the page and move to cardsWidget with setLayout.
void SwDriverW::buildDriverCards(QVector<DRIVERINFO> &drvs)
{
    auto *column = tight(new QVBoxLayout);
    for (const DRIVERINFO &d : qAsConst(drvs)) {
        auto *card = new DriverForm(this);
        const QString icon = iconPathOrDefault(localIconPath(d.packageName), d.iconPath);
        card->setInfo(icon, d.driveName, firstLine(d.descript), d.star, 0, d.size, d.packageName, d.id);
        column->addWidget(card);
    }
    column->addStretch();
    cardsWidget->setLayout(column);
}

// Keeps the page number. Until an answer is accepted sortSettled stays false, so a refresh in
// between repeats this page instead of going to page 1.
void SwDriverW::slotGetComboBoxText(QString text)
{
    qDebug() << "driver sort" << text;
    orderWay = orderWayFor(text);
    sortSettled = false;
    requestDrivers(categoryId, currentPage);
}

void SwDriverW::slotGoToPage(int newPage)
{
    currentPage = newPage;
    // Otherwise a refresh still waiting for its answer would have the pager put back to 1 when
    // this page arrives.
    resetPagerOnReply = false;
    pageSettled = false;
    requestDrivers(categoryId, newPage);
}

void SwDriverW::slotGetAppGroup(QVector<APPGROUP> &)
{
}

// Fetches what is still lacking: the categories, the default list or the list shown. On page 3
// with everything answered it asks for page 1 and has the pager reset; if page 3 was chosen but
// not answered yet, or failed, it asks for page 3 again and leaves the pager alone.
void SwDriverW::refresh(const QString &)
{
    if (!categoriesLoaded) {
        conn.httpDrvCategoriesQueryAllList();
        return;
    }
    // Does not wait: slotGetDrvDetails holds this mutex while it places a list, and a blocking
    // lock from the same thread would never return.
    if (!loadMutex.tryLock())
        return;
    if (defaultCategory.id.isEmpty()) {
        conn.httpDrvCategoriesQueryAllList();
    } else if (categoryId == QLatin1String("none")) {
        slotGetSortName(defaultCategory);
    } else {
        resetPagerOnReply = true;
        int pageNo = currentPage;
        if (sortSettled && pageSettled) {
            pageNo = 1;
            currentPage = 1;
        } else {
            resetPagerOnReply = false;
        }
        requestDrivers(categoryId, pageNo);
    }
    loadMutex.unlock();
}

// The page size follows the height: 599 gives (599 - 75) / 60 = 8 rows, while 100 gives 0, raised
// to 1. A resize that leaves the count alone, such as one in width only, asks for nothing.
void SwDriverW::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At least one row, however small the window: a page size of 0 or less
    // means nothing sensible to the server.
    const int rows = std::max(1, (event->size().height() - 75) / 60);
    if (rows == pageSize)
        return;
    pageSize = rows;
    showWaiting();
    // The cards go at once and the request follows 100 ms later with the pageSize of that moment.
    // With this as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(100, this, [this] { refresh(QString()); });
}

// load decides the outcome: ignore the failure, keep the cards and add a note beside the title, or
// put the failure in place of the list. sortSettled and pageSettled stay as they are, so a refresh
// repeats the sort or page turn that failed.
void SwDriverW::onQueryFailed(const queryPageListByID &query, int code)
{
    const ListLoad::Failure failure = load->replyFailed(query);
    if (failure == ListLoad::Failure::Ignored)
        return;
    if (failure == ListLoad::Failure::KeepShown) {
        CatalogueParts::showFailureNote(failureNote, code);
        return;
    }
    showWaiting();
    wrapperWidget->show();
    CatalogueParts::showLoadFailure(cardsWidget, code);
    // Without this, a refresh after a failed switch from a to b would ask for a again.
    if (!requestedCategoryId.isEmpty())
        categoryId = requestedCategoryId;
}
