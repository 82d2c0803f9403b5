/*
 * Shows one page of store apps as a grid of cards, steered by a category bar, a sort box and a
 * pager. A choice, a sort change, a page turn or a reload first updates the page's members, then
 * requestPage() notes the query in load and sends it through conn. The reply reaches
 * slotGetAppDetails(), which drops it unless it is for the list wanted now, then commits the
 * pending category and rebuilds the cards. The flags sortSettled, pageSettled and resetPager link
 * requests and replies: they decide whether a reload starts again at page 1.
 */
#include "client/pages/catalogue/swallappw.h"

#include "client/pages/common/catalogueparts.h"
#include "client/pages/common/listload.h"
#include "client/pages/catalogue/swallappbutton.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/hotappform.h"
#include "client/widgets/pageinfowidget.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const int kCardWidth = 380;
// Used for the spacer on each side of the content and subtracted twice in gridWidth(), so the
// layout and the column arithmetic agree.
const int kSideMargin = 26;
// With eight categories in the first row, nine are left for the second. As "所有软件" also stands in
// the first row, both rows then hold nine buttons.
const int kMaxCategories = 17;
// Categories in the first row when the bar needs two.
const int kFirstRowCategories = 8;
const int kButtonWidth = 78;
const int kButtonGap = 10;

const QString kButtonStyle = QStringLiteral(
    "QPushButton { background:#F0F0F0;border-radius:12px;color:#333333;font-size:13px;font-weight: 400;"
    "line-height: 20px}");
const QString kAllAppsUnselectedStyle = QStringLiteral(
    "background:#F0F0F0;border-radius:12px;color:#333333;font-size:13px;font-weight: 400;line-height: 20px");
const QString kUnselectedByAllAppsStyle = QStringLiteral(
    "QPushButton { background:#F0F0F0;border-radius:12px;color:#333333;font-size:13px;font-weight:regular}");

using CatalogueParts::namedWidget;
const QString &kSelectedStyle = CatalogueParts::selectedButtonStyle;

template<typename Layout>
Layout *tight(Layout *layout, const char *name)
{
    layout->setObjectName(QString::fromLatin1(name));
    return CatalogueParts::tight(layout);
}

QLabel *plainLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // The heading later shows category titles sent by the server; as plain text, a title such as
    // "<b>x</b>" appears literally instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString counterText(int total)
{
    return QStringLiteral("共%1款软件").arg(total);
}

} // namespace

QString SwAllAppW::sortKeyForText(const QString &text)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("评分"), QStringLiteral("star")},
        {QStringLiteral("更新时间"), QStringLiteral("createdTime")},
        {QStringLiteral("大小"), QStringLiteral("size")},
        {QStringLiteral("名称"), QStringLiteral("title")},
    };
    // "默认排序" and "下载量" are not in the table, so both sort box entries end up with this same key.
    return keys.value(text, QStringLiteral("totalDownloadedCount"));
}

SwAllAppW::SwAllAppW(QWidget *parent)
    : SwRootW(parent)
    , load(new ListLoad(this))
{
    buildForm();
    // Filled before currentTextChanged is connected below: the first item added to an empty box
    // becomes the current one, and the signal would already send a page request.
    sortComboBox.addItems({QStringLiteral("默认排序"), QStringLiteral("下载量"), QStringLiteral("名称"),
                           QStringLiteral("评分"), QStringLiteral("更新时间"), QStringLiteral("大小")});

    auto *header = new QHBoxLayout(titleRowWidget);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(categoryNameLabel);
    header->addWidget(countLabel);
    countLabel->hide();
    failureNote = CatalogueParts::makeFailureNote(titleRowWidget);
    header->addSpacing(10);
    header->addWidget(failureNote);
    header->addStretch();
    // The sort box is a member, not a heap object. The layout makes it a child of titleRowWidget,
    // but members are destroyed before the base class deletes the child widgets, so it is not
    // deleted twice.
    header->addWidget(&sortComboBox);

    auto *content = new QVBoxLayout(middleContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(cardsWidget);
    content->addStretch();
    content->addSpacing(40);
    content->addWidget(pagerWidget);
    pagerWidget->hide();

    settleTimer = new QTimer(this);
    settleTimer->setSingleShot(true);
    // Starting a running timer again restarts its interval, so settle() runs 200 ms after the last
    // resize of a burst.
    settleTimer->setInterval(200);
    connect(settleTimer, &QTimer::timeout, this, &SwAllAppW::settle);

    // The signal hands back the query it answers, which slotGetAppDetails() needs to tell the
    // current reply from one to an earlier choice.
    connect(&conn, &Http_conn::sigQueryPageListByCategoryIdFinished, this,
            [this](const QString &id, QVector<APPDETAILS> &apps, const APPSORTINFO &info,
                   const queryPageListByID &query) { slotGetAppDetails(id, apps, info, query); });
    connect(&conn, &Http_conn::sigCategoryQueryAllListFinished, this, &SwAllAppW::slotGetAppCategory);
    connect(&conn, &Http_conn::sigGroupQueryAllListFinished, this,
            [this](QVector<APPGROUP> &group, const QString &) { slotGetAppGroup(group); });
    connect(&conn, &Http_conn::sigQueryPageListByCategoryIdFailed, this, &SwAllAppW::onPageFailed);
    connect(&sortComboBox, &QComboBox::currentTextChanged, this, &SwAllAppW::slotGetComboBoxText);
    connect(this, &SwAllAppW::sigRefeshInterFace, this, &SwAllAppW::on_pushButton_allApps_clicked);
    connect(pageSwitcher, &PageInfoWidget::gotoPage, this, &SwAllAppW::slotGoToPage);
    // Connects the "所有软件" button to on_pushButton_allApps_clicked() through the object name set in
    // buildTop(). It must run after buildForm(), and renaming either side loses the click without
    // a compile error.
    QMetaObject::connectSlotsByName(this);

    // The content stays hidden until the first accepted reply or reported failure shows it.
    wrapperWidget->hide();
    conn.httpCategoriesQueryAllList();
    // Sends the first page request without waiting for the categories. Their reply calls this slot
    // again, which then only reloads.
    on_pushButton_allApps_clicked();
}

SwAllAppW::~SwAllAppW() = default;

void SwAllAppW::buildForm()
{
    setObjectName(QStringLiteral("SwAllAppW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(840, 599);
    auto *pageLayout = tight(new QGridLayout(this), "gridLayout_2");

    contentsWidget = namedWidget(nullptr, "allCate_widget");
    auto *outer = tight(new QHBoxLayout(contentsWidget), "horizontalLayout_44");
    outer->addSpacerItem(new QSpacerItem(kSideMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    wrapperWidget = namedWidget(contentsWidget, "allCate_total_wrapper_widget");
    wrapperWidget->setMinimumSize(780, 571);
    outer->addWidget(wrapperWidget);
    outer->addSpacerItem(new QSpacerItem(kSideMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto *wrapper = tight(new QVBoxLayout(wrapperWidget), "verticalLayout_28");
    buildTop(wrapper);
    buildMiddle(wrapper);

    // The grid takes the width less a scroll bar that is always there, so
    // the same page width always gives the same columns and category bar.
    scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // contentsWidget was created without a parent; the scroll area takes ownership of it here,
    // after its layout has been set.
    scrollArea->setWidget(contentsWidget);
    scrollArea->setWidgetResizable(true);
    pageLayout->addWidget(scrollArea, 0, 0);
    pageLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
}

void SwAllAppW::buildTop(QVBoxLayout *wrapper)
{
    categoryBarWidget = namedWidget(wrapperWidget, "allCate_top_widget");
    // The heights are those of the button rows plus the line of 1 pixel: 54 + 1 = 55 for one row
    // and 88 + 1 = 89 for two. layoutCategoryBar() switches between these two.
    categoryBarWidget->setMinimumSize(780, 55);
    categoryBarWidget->setMaximumHeight(89);
    auto *top = tight(new QVBoxLayout(categoryBarWidget), "verticalLayout_29");
    categoryRowsWidget = namedWidget(categoryBarWidget, "allCate_top_wrapper_widget");
    categoryRowsWidget->setMinimumSize(780, 54);
    categoryRowsWidget->setMaximumHeight(88);
    allAppsButton = new CusPushButton(categoryRowsWidget);
    allAppsButton->setObjectName(QStringLiteral("pushButton_allApps"));
    // Placed by hand because categoryRowsWidget has no layout until the categories arrive;
    // layoutCategoryBar() then positions the button.
    allAppsButton->setGeometry(7, 11, kButtonWidth, 24);
    allAppsButton->setFixedSize(kButtonWidth, 24);
    allAppsButton->setText(QStringLiteral("所有软件"));
    auto *line = new QFrame(categoryBarWidget);
    line->setObjectName(QStringLiteral("line_10"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMinimumWidth(780);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    top->addWidget(categoryRowsWidget);
    top->addWidget(line);
    wrapper->addWidget(categoryBarWidget);
}

void SwAllAppW::buildMiddle(QVBoxLayout *wrapper)
{
    QWidget *middle = namedWidget(wrapperWidget, "allCate_middle_widget");
    middle->setMinimumSize(780, 460);
    auto *column = tight(new QVBoxLayout(middle), "verticalLayout_30");
    column->setContentsMargins(0, 10, 0, 0);
    titleRowWidget = namedWidget(middle, "allCate_middle_title_wrapper_widget");
    titleRowWidget->setMinimumWidth(780);
    titleRowWidget->setFixedHeight(35);
    middleContent = namedWidget(middle, "allCate_middle_content");
    middleContent->setMinimumSize(780, 430);
    column->addWidget(titleRowWidget);
    column->addWidget(middleContent);
    wrapper->addWidget(middle);

    categoryNameLabel = plainLabel(QStringLiteral("所有软件"), titleRowWidget,
                                                 "allCate_middle_title_name_label");
    categoryNameLabel->setMaximumSize(75, 18);
    countLabel = plainLabel(counterText(0), titleRowWidget,
                                                    "allCate_middle_title_counter_label");
    countLabel->setFixedSize(90, 25);
    countLabel->setStyleSheet(QStringLiteral("color:#888888;\nsize:13px;"));

    cardsWidget = namedWidget(middleContent, "allCate_sortApps_widget");
    cardsWidget->setMinimumSize(780, 380);
    pagerWidget = namedWidget(middleContent, "allCate_bottom_widget");
    pagerWidget->setMinimumSize(780, 40);
    pagerWidget->setMaximumHeight(50);
    auto *pagerRow = new QHBoxLayout(pagerWidget);
    pagerRow->setObjectName(QStringLiteral("horizontalLayout"));
    pagerRow->addSpacerItem(new QSpacerItem(273, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pageSwitcher = new PageInfoWidget(pagerWidget);
    pageSwitcher->setObjectName(QStringLiteral("widgetPageInfo"));
    pageSwitcher->setFixedSize(500, 23);
    pagerRow->addWidget(pageSwitcher);
}

const queryPageListByID &SwAllAppW::askedFor() const
{
    return load->asked();
}

int SwAllAppW::gridWidth() const
{
    // Uses the page's own width and the scroll bar's size hint, so the result does not depend on
    // whether the children have been laid out. With a bar of 16 pixels, a page of 840 gives 840 -
    // 52 - 16 = 772.
    return width() - 2 * kSideMargin - scrollArea->verticalScrollBar()->sizeHint().width();
}

int SwAllAppW::categoryRowCount() const
{
    return secondRow ? 2 : 1;
}

QString SwAllAppW::targetCategory() const
{
    // The flag decides, not the string, because an empty pending id is a real choice: "所有软件".
    return choicePending ? pendingCategoryId : categoryId;
}

// Builds the query from the members, so callers must set the sort order, the choice and the page
// size first. It does not change currentPage.
void SwAllAppW::requestPage(int pageNo)
{
    queryPageListByID query;
    query.orderWay = orderWay;
    query.categoryId = targetCategory();
    query.pageNo = pageNo;
    query.pageSize = pageSize;
    // A reload of the list shown keeps its cards until the answer.
    if (!load->ask(query))
        showWaiting();
    conn.httpQueryPageListsByCategoryID(query);
}

void SwAllAppW::showWaiting()
{
    clearCards();
    pagerWidget->hide();
    failureNote->hide();
}

bool SwAllAppW::isLoading() const
{
    // While the timer runs no request may be out yet, but settle() can still send one.
    return load->isAwaiting() || settleTimer->isActive();
}

void SwAllAppW::choose(const QString &category)
{
    // Only notes the choice: categoryId keeps naming the list shown until the reply is accepted.
    // The caller has to request a page afterwards.
    choicePending = true;
    pendingCategoryId = category;
}

// ---- category bar ------------------------------------------------------------

void SwAllAppW::slotGetAppCategory(QVector<APPCATEGORY> &cate)
{
    // categoriesLoaded stays false here, so the next refresh() asks for the categories again.
    if (cate.isEmpty()) {
        qDebug() << "empty category\n";
        return;
    }
    // More than one category request can be under way, since refresh() sends another while the bar
    // is missing. A second reply would append all the buttons again.
    if (categoriesLoaded)
        return; // the bar is built once
    if (cate.size() > kMaxCategories)
        cate.resize(kMaxCategories);
    categoryCount = cate.size();
    for (const APPCATEGORY &category : qAsConst(cate)) {
        auto *button = new swAllAppButton(category);
        button->setStyleSheet(kButtonStyle);
        button->setFixedSize(kButtonWidth, 24);
        // The button connected its own clicked signal in its constructor, so a click first runs
        // slotGetSortName(), which sends the request, and then highlight(). The bar thus shows the
        // choice before its reply arrives.
        connect(button, &swAllAppButton::sigSendButtonInfo, this, &SwAllAppW::slotGetSortName);
        connect(button, &QPushButton::clicked, this, [this, button] { highlight(button); }, Qt::DirectConnection);
        knownCategories.insert(category.id);
        categoryButtons.append(button);
    }
    layoutCategoryBar();
    // Must be set before the next call, or refresh() would ask for the categories again instead of
    // a page.
    categoriesLoaded = true;
    on_pushButton_allApps_clicked();
}

bool SwAllAppW::needsTwoRows() const
{
    // Only the ninth category on ever moves to the second row: with fewer
    // there is nothing to move, and a second row would stay empty.
    if (categoryCount <= kFirstRowCategories)
        return false;
    // The width one row really takes: "所有软件" and every category button
    // with their gaps, so that no button is ever cut off at the right.
    const int oneRow = (categoryCount + 1) * (kButtonWidth + kButtonGap) - kButtonGap;
    // Nine categories take (9 + 1) * (78 + 10) - 10 = 870 pixels, so a grid width of 869 gives two
    // rows and 870 gives one.
    return gridWidth() < oneRow;
}

// Builds the rows from scratch for the current width, so that the bar's
// shape depends on the width alone, however often it is laid out.
void SwAllAppW::layoutCategoryBar()
{
    const bool twoRows = needsTwoRows();
    // The old layout has to go first, because a widget does not accept a new layout while it has
    // one. The row pointers die with it and are set anew below.
    delete categoryRowsWidget->layout(); // its rows and stretches; the buttons stay
    categoryRows = new QVBoxLayout;
    categoryRows->setContentsMargins(0, 0, 0, 10);
    categoryRows->setSpacing(0);
    firstRow = new QHBoxLayout;
    // A null secondRow also records the bar's shape: categoryRowCount() and settle() read it.
    secondRow = twoRows ? new QHBoxLayout : nullptr;
    for (QHBoxLayout *row : {firstRow, secondRow}) {
        if (row) {
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kButtonGap);
        }
    }
    firstRow->addWidget(allAppsButton);
    // Index 8, the ninth category, is the first to go to the second row.
    for (int i = 0; i < categoryButtons.size(); ++i)
        (twoRows && i >= kFirstRowCategories ? secondRow : firstRow)->addWidget(categoryButtons.at(i));
    firstRow->addStretch();
    // Equal room above and below the rows, and exactly one gap between them.
    categoryRows->addStretch();
    categoryRows->addLayout(firstRow);
    if (twoRows) {
        secondRow->addStretch();
        categoryRows->addSpacing(kButtonGap);
        categoryRows->addLayout(secondRow);
    }
    categoryRows->addStretch();
    categoryRowsWidget->setLayout(categoryRows);
    // In both shapes 20 pixels remain for the stretches: 54 - 10 - 24 for one row, 88 - 10 - 24 -
    // 10 - 24 for two.
    categoryBarWidget->setFixedHeight(twoRows ? 89 : 55);
}

void SwAllAppW::highlight(CusPushButton *selected)
{
    for (swAllAppButton *button : qAsConst(categoryButtons))
        button->setStyleSheet(button == selected ? kSelectedStyle : kButtonStyle);
    allAppsButton->setStyleSheet(kAllAppsUnselectedStyle);
}

// ---- choices -----------------------------------------------------------------

void SwAllAppW::refresh(const QString &arg)
{
    // Without the bar only the categories are requested; their reply goes on to ask for the page.
    if (!categoriesLoaded) {
        conn.httpCategoriesQueryAllList();
        return;
    }
    resetPager = true;
    if (arg == QLatin1String("1"))
        layoutCategoryBar();
    // A sort change or page turn without an accepted reply keeps its page: if page 3 was asked for
    // and the window is resized, page 3 is asked for again with the new page size. Otherwise the
    // list starts over at page 1.
    if (sortSettled && pageSettled) {
        currentPage = 1;
        requestPage(1);
    } else {
        resetPager = false;
        requestPage(currentPage);
    }
}

void SwAllAppW::on_pushButton_allApps_clicked()
{
    // If "所有软件", the empty id, is shown or pending, a reload is enough. At start categoryId is
    // "none", so the constructor's call gets past this test and makes the first choice.
    if (targetCategory().isEmpty()) {
        refresh(QString());
        return;
    }
    choose(QString());
    currentPage = 1;
    requestPage(1);
    allAppsButton->setStyleSheet(kSelectedStyle);
    for (swAllAppButton *button : qAsConst(categoryButtons))
        button->setStyleSheet(kUnselectedByAllAppsStyle);
}

void SwAllAppW::slotGetSortName(QString &sortName, QString &categoryID)
{
    // Compared with the list shown, not with a pending choice. choose() runs in either case, so a
    // click back on the category shown replaces another choice still waiting for its reply.
    const bool same = categoryID == categoryId;
    choose(categoryID);
    if (same) {
        refresh(QString());
        return;
    }
    categoryNameLabel->setText(sortName);
    requestPage(1);
}

void SwAllAppW::slotGetComboBoxText(QString text)
{
    qDebug() << "sort:" << text;
    orderWay = sortKeyForText(text);
    // The page number is kept, so on page 3 the user gets page 3 of the new order. The flag stays
    // false until a reply is accepted, also after a failure.
    sortSettled = false;
    requestPage(currentPage);
}

void SwAllAppW::slotGoToPage(int newPage)
{
    currentPage = newPage;
    // Cancels a reset left over from refresh(), which would put the pager back on page 1 when this
    // page's reply arrives.
    resetPager = false;
    pageSettled = false;
    requestPage(newPage);
}

void SwAllAppW::slotGetAppGroup(QVector<APPGROUP> &)
{
}

void SwAllAppW::goToAppDetailPage(QString id)
{
    // Relays the cards' signal, so receivers connect once to the page and not to cards that are
    // replaced with each list.
    emit sigGoToAppDetailPage(id);
}

// ---- replies -----------------------------------------------------------------

// The choice stays pending: the base's retry asks for it again.
void SwAllAppW::onPageFailed(const queryPageListByID &query, int code)
{
    const ListLoad::Failure failure = load->replyFailed(query);
    if (failure == ListLoad::Failure::Ignored)
        return;
    if (failure == ListLoad::Failure::KeepShown) {
        CatalogueParts::showFailureNote(failureNote, code);
        return;
    }
    clearCards();
    pagerWidget->hide();
    // The very first request may be the one that failed; the message would be invisible while the
    // wrapper is still hidden.
    wrapperWidget->show();
    CatalogueParts::showLoadFailure(cardsWidget, code);
}

void SwAllAppW::slotGetAppDetails(QString categoryID, QVector<APPDETAILS> &apps, APPSORTINFO pageinfo,
                                  const queryPageListByID &query)
{
    // Nothing may change before this test. If the user clicks one category and then another, the
    // late reply for the first no longer matches and is dropped.
    if (!load->answer(query) || categoryID != targetCategory()) {
        qDebug() << "reply for a list no longer asked for dropped:" << categoryID << query.pageNo;
        return;
    }
    // Read before the pending flag is cleared. It is also true after a click on the category
    // already shown, since choose() marked that as pending.
    const bool newChoice = choicePending || categoryID != categoryId;
    choicePending = false;
    pendingCategoryId.clear();
    sortSettled = true;
    pageSettled = true;
    wrapperWidget->show();
    failureNote->hide();
    qDebug() << "page reply for category" << categoryID;
    // clearCards() clears load as well, so load->show() has to come after it.
    clearCards();
    load->show(query);
    pagerWidget->show();
    if (!newChoice) {
        fillGrid(apps);
        // Set by a refresh() that started over at page 1, where a new page size may have changed
        // the number of pages.
        if (resetPager) {
            resetPager = false;
            pageSwitcher->setPageInfo(pageinfo.pages, 1);
        }
        countLabel->setText(counterText(pageinfo.total));
        return;
    }
    categoryId = categoryID;
    currentPage = 1;
    pagerWidget->hide();
    if (apps.isEmpty()) {
        showNoResult();
        return;
    }
    pagerWidget->show();
    pageSwitcher->setPageInfo(pageinfo.pages, pageinfo.current);
    countLabel->setText(counterText(pageinfo.total));
    // slotGetSortName() has already set the title of a category with a button. The empty id of
    // "所有软件" is not among those, so its heading is set here.
    if (!knownCategories.contains(categoryID))
        categoryNameLabel->setText(QStringLiteral("所有应用"));
    fillGrid(apps);
}

void SwAllAppW::showNoResult()
{
    qDebug() << "empty result\n";
    CatalogueParts::showNoResult(cardsWidget);
    countLabel->setText(counterText(0));
}

void SwAllAppW::clearCards()
{
    CatalogueParts::clearContainer(cardsWidget);
    // requestPage() calls ask() before it gets here, so this must not make load forget the query
    // just asked for.
    load->clear();
}

void SwAllAppW::fillGrid(const QVector<APPDETAILS> &apps)
{
    const int c = qMax(1, columns);
    const int n = apps.size();
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // From three columns on, the spare width is shared among the gaps: 1200 pixels with three
    // cards give (1200 - 1140) / 2 = 30. The lower limit of 0 covers a page that is now narrower
    // than its columns need.
    grid->setHorizontalSpacing(c > 2 ? qMax(0, (gridWidth() - c * kCardWidth) / (c - 1)) : 20);
    grid->setVerticalSpacing(25);
    for (int col = 0; col < c; ++col)
        grid->setColumnStretch(col, 1);
    // Index of the first card in the last row, whose cards have no split line. With three columns,
    // 10 apps give 9, and 9 apps give 6. With no apps it is negative, but the loop does not run.
    const int lastRow = n % c ? n - n % c : n - c;
    for (int i = 0; i < n; ++i) {
        const APPDETAILS &app = apps.at(i);
        auto *card = new HotAppForm(cardsWidget);
        card->setInfo(iconPathOrDefault(localIconPath(app.software), app.iconPath), app.title,
                      firstLine(app.description), app.star, app.status, app.size, app.software, app.id,
                      app.method, app.isException, app.exceptionDesc);
        connect(card, &HotAppForm::switchToAppDetailPage, this, &SwAllAppW::goToAppDetailPage);
        if (i >= lastRow)
            card->hideSplitLine();
        grid->addWidget(card, i / c, i % c);
    }
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(grid);
    column->addSpacing(0);
    // Takes effect only if cardsWidget has no layout, so the cards must be cleared before each
    // fill.
    cardsWidget->setLayout(column);
}

// ---- size --------------------------------------------------------------------

void SwAllAppW::resizeEvent(QResizeEvent *event)
{
    SwRootW::resizeEvent(event);
    const int c = qMax(1, gridWidth() / kCardWidth);
    // The page size is a whole number of rows and at least one. A height of 599 gives (599 - 140)
    // / 80 = 5 rows, so two columns ask for 10 apps.
    const int s = c * qMax(1, (event->size().height() - 140) / 80);
    if (c != columns || s != pageSize) {
        columns = c;
        pageSize = s;
        showWaiting();
        // Stays set for the rest of the burst: even if the window returns to its old size, the
        // cards are gone and must be loaded again.
        reloadOnSettle = true;
    }
    // A burst of resizes (a window drag) ends in one reload.
    settleTimer->start();
}

void SwAllAppW::settle()
{
    if (reloadOnSettle) {
        reloadOnSettle = false;
        refresh(QStringLiteral("1"));
    } else if (categoriesLoaded && needsTwoRows() != (secondRow != nullptr)) {
        // The bar can change shape while the grid does not: with nine categories, going from 860
        // to 880 pixels keeps two columns but passes the limit of 870. No request is needed then.
        layoutCategoryBar();
    }
}
