// Navigation column, page stack, back history, offline page and the server
// group list of the main window.
#include "client/base/shellresources.h"
#include "client/shell/widget.h"

#include "client/pages/catalogue/swallappw.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pages/drivers/swdriverw.h"
#include "client/pages/home/swhotappw.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/pages/offline/swofflinew.h"
#include "client/base/clientglobals.h"
#include "client/shell/widgetform.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/iconwithpushbuttonform.h"

#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace {

// The button is a pointer to member, so the table can be constant and needs no window;
// ui->*entry.button turns it into the real widget. The strings are UTF-8. selectedIcon is null for
// the task button, which selectNavButton never marks.
struct NavEntry {
    IconWithPushButtonForm *Ui_Widget::*button;
    const char *text;
    const char *icon;
    const char *selectedIcon;
};

// Indexed by page code 0..5, then the task button.
const NavEntry kNavEntries[] = {
    {&Ui_Widget::hot_pushButton, "热门推荐", ":/image/hot_recommend_icon.png",
     ":/image/hot_recommend_icon_sel.png"},
    {&Ui_Widget::allCate_pushButton, "全部应用", ":/image/all_category_icon.png",
     ":/image/all_category_icon_sel.png"},
    {&Ui_Widget::serialApp_pushButton, "办公必备", ":/image/office_necessary_icon.png",
     ":/image/office_necessary_icon_sel.png"},
    {&Ui_Widget::newpc_pushButton, "装机必备", ":/image/newos_necessary_icon.png",
     ":/image/newos_necessary_icon_sel.png"},
    {&Ui_Widget::driver_pushButton, "驱动专区", ":/image/driver_icon.png",
     ":/image/driver_icon_sel.png"},
    {&Ui_Widget::myApp_pushButton, "个人中心", ":/image/myapp_icon.png",
     ":/image/myapp_icon_sel.png"},
    {&Ui_Widget::task_pushButton, "任务管理", ":/image/task_manager_icon.png", nullptr},
};

void resetScrollBar(QAbstractSlider *slider)
{
    if (slider)
        slider->setValue(0);
}

} // namespace

void Widget::initWidget()
{
    setupSearchBox();
    ui->clearSearchText_pushButton->hide();
    hideBackButton();
    while (ui->stackedWidget->count() > 0)
        ui->stackedWidget->removeWidget(ui->stackedWidget->widget(0));
    connect(this, &Widget::sigAddCustomTypeAllPages, this, &Widget::onAddCustomTypeAllPages);
    connect(this, &Widget::sigDelCustomTypeAllPages, this, &Widget::onDelCustomTypeAllPages);
    loadCustomGroupCache();
    connect(&conn, &Http_conn::sigGroupQueryAllListFinished2, this, &Widget::onGroupListFinished);
    connect(&conn, &Http_conn::sigQueryCustomListFinished, this,
            &Widget::onCustomGroupListFinished);
    connect(&conn, &Http_conn::sigGroupQueryAllListFailed, this, &Widget::onGroupListFailed);
}

void Widget::requestGroupLists()
{
    conn.httpGroupQueryAllList2();
    conn.httpQueryCustomGroupList();
}

// Pages are built with the stack as their parent: one that changed parent
// here would be polished against the style sheet a second time.
void Widget::addPage(QWidget *page, int *index)
{
    // The stack appends the page and returns its position; index may be null for pages shown by
    // pointer, such as the group and detail pages. A stored index holds only while no page before
    // it is removed.
    const int at = ui->stackedWidget->addWidget(page);
    if (index)
        *index = at;
}

bool Widget::isCurrent(int index) const
{
    // An empty stack reports -1, so without the first test an index of -1 would pass as current.
    return index >= 0 && ui->stackedWidget->currentIndex() == index;
}

QWidget *Widget::currentPage() const
{
    return ui->stackedWidget->currentWidget();
}

// changeSize alone moves nothing: the layout must be invalidated to notice the new size, and
// activate applies it at once. The policy decides whether the 18-pixel gap may grow (Minimum) or
// not (Fixed).
void Widget::showBackButton(QSizePolicy::Policy horizontal)
{
    ui->back_pushButton->show();
    ui->back_spacer->changeSize(18, 20, horizontal, QSizePolicy::Minimum);
    ui->right_head_widget->layout()->invalidate();
    ui->right_head_widget->layout()->activate();
}

void Widget::hideBackButton()
{
    ui->back_pushButton->hide();
    // The hidden button drops out of the layout by itself but the spacer would not, so it shrinks
    // to zero; the search box moves left by 12 + 18 = 30 pixels.
    ui->back_spacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    ui->right_head_widget->layout()->invalidate();
    ui->right_head_widget->layout()->activate();
}

void Widget::ensureOfflinePage()
{
    if (offlinePage)
        return;
    offlinePage = new SwOfflineW(ui->stackedWidget);
    addPage(offlinePage, &offlineIndex);
    connect(offlinePage, &SwOfflineW::refreshPage, offlinePage, [this] { onOfflineRefresh(); },
            Qt::DirectConnection);
}

void Widget::showOfflinePage()
{
    ensureOfflinePage();
    ui->stackedWidget->setCurrentIndex(offlineIndex);
}

// Gate in front of the navigation slots: true means the caller must stop because the window is
// offline. An ordinary code is recorded even then, so that a reconnect can open it; PageRecheck
// keeps the recorded code and applies the network state to it. Example: PageDriver clicked offline
// marks that button and shows the offline page; on reconnect the recheck runs the driver slot,
// which now passes.
bool Widget::checkOfflinePage(int code)
{
    if (code != PageRecheck) {
        currentPageCode = code;
        if (!offline)
            return false;
    }
    ensureOfflinePage();
    // Online, only PageRecheck gets this far. A fixed entry's slot calls back with its own code at
    // most and returns at the first test, which ends the recursion.
    if (!offline) {
        rerunNavigation(currentPageCode);
        return false;
    }
    // This also drops the back history.
    resetNavButtons();
    selectNavButton(currentPageCode);
    if (currentPageCode != PageMyApps)
        ui->stackedWidget->setCurrentIndex(offlineIndex);
    return true;
}

void Widget::rerunNavigation(int code)
{
    switch (code) {
    case PageHot: on_hot_pushButton_clicked(); break;
    case PageAllApps: on_allCate_pushButton_clicked(); break;
    case PageOffice: on_serialApp_pushButton_clicked(); break;
    case PageNewPc: on_newpc_pushButton_clicked(); break;
    case PageDriver: on_driver_pushButton_clicked(); break;
    case PageMyApps: on_myApp_pushButton_clicked(); break;
    case PageRecheck: break;
    default: gotoCustomTypePage(code); break; // 6 and custom groups
    }
}

// Marks the button of `code` selected; custom groups through their own rule.
void Widget::selectNavButton(int code)
{
    if (code >= PageCustomGroupBase) {
        selectCustomNavButton(code);
        return;
    }
    // Keeps the index within the six page rows of the table.
    if (code < PageHot || code > PageMyApps)
        return;
    const NavEntry &entry = kNavEntries[code];
    setNavButtonSelected(ui->*entry.button, QString::fromUtf8(entry.selectedIcon), QString());
}

void Widget::on_hot_pushButton_clicked()
{
    if (checkOfflinePage(PageHot) || isCurrent(hotIndex))
        return;
    qDebug() << "on_hot_pushButton_clicked::" << currentPage();
    if (!hotPage) {
        hotPage = new SwHotAppW(ui->stackedWidget);
        addPage(hotPage, &hotIndex);
        connect(hotPage, &SwHotAppW::sigGoToAppDetailPage, this, &Widget::gotoAppDetailPage);
        connect(hotPage, &SwHotAppW::sigGoToAppTypeAllPage, this, &Widget::gotoAppTypeAllPage);
        connect(hotPage, &SwHotAppW::sigGoToAllAppPage, this,
                &Widget::on_allCate_pushButton_clicked);
        // At start the page shows empty and loads after the first paint.
        if (startedAfterFirstPaint)
            hotPage->refresh(QString());
    } else if (!reconnecting && hotPage->hasCarouselImages()) {
        // A page that already has carousel images is refreshed with "1"; without them, or during a
        // reconnect, it gets the empty argument used for a first load.
        hotPage->refresh(QStringLiteral("1"));
    } else {
        hotPage->refresh(QString());
    }
    if (auto *scroll = hotPage->findChild<QScrollArea *>(QStringLiteral("scrollArea")))
        resetScrollBar(scroll->verticalScrollBar());
    ui->stackedWidget->setCurrentIndex(hotIndex);
    resetNavButtons();
    selectNavButton(PageHot);
}

// Also the target of the hot page's sigGoToAllAppPage, so that link acts like a click here and
// clears the back history.
void Widget::on_allCate_pushButton_clicked()
{
    if (checkOfflinePage(PageAllApps) || isCurrent(allAppIndex))
        return;
    if (!allAppPage) {
        allAppPage = new SwAllAppW(ui->stackedWidget);
        addPage(allAppPage, &allAppIndex);
        connect(allAppPage, &SwAllAppW::sigGoToAppDetailPage, this, &Widget::gotoAppDetailPage);
    }
    emit allAppPage->sigRefeshInterFace();
    ui->stackedWidget->setCurrentIndex(allAppIndex);
    resetNavButtons();
    selectNavButton(PageAllApps);
}

// There is no isCurrent test: the group page is shared between groups, so its being current does
// not tell which one it shows.
void Widget::on_serialApp_pushButton_clicked()
{
    if (checkOfflinePage(PageOffice))
        return;
    openFixedGroup(1);
    // openFixedGroup shows the back button; resetNavButtons must follow it to hide the button
    // again.
    resetNavButtons();
    selectNavButton(PageOffice);
}

void Widget::on_newpc_pushButton_clicked()
{
    if (checkOfflinePage(PageNewPc))
        return;
    qDebug() << "current stack:" << ui->stackedWidget->currentIndex();
    openFixedGroup(0);
    resetNavButtons();
    selectNavButton(PageNewPc);
}

void Widget::on_driver_pushButton_clicked()
{
    if (checkOfflinePage(PageDriver) || isCurrent(driverIndex))
        return;
    if (!driverPage) {
        driverPage = new SwDriverW(ui->stackedWidget);
        addPage(driverPage, &driverIndex);
    }
    emit driverPage->sigRefeshInterFace();
    ui->stackedWidget->setCurrentIndex(driverIndex);
    resetNavButtons();
    selectNavButton(PageDriver);
}

// My apps works without the network, so it never shows the offline page.
void Widget::on_myApp_pushButton_clicked()
{
    if (isCurrent(myAppIndex))
        return;
    if (!myAppPage) {
        myAppPage = new SwMyAppW(ui->stackedWidget);
        addPage(myAppPage, &myAppIndex);
        connect(myAppPage, &SwMyAppW::sigGoToAppDetailPage, this, &Widget::gotoAppDetailPage);
    }
    myAppPage->refresh(QString());
    // Set by hand because checkOfflinePage, which records the code for the other fixed entries, is
    // not called.
    currentPageCode = PageMyApps;
    ui->stackedWidget->setCurrentIndex(myAppIndex);
    resetNavButtons();
    selectNavButton(PageMyApps);
}

// The window shows before the group list has arrived: a fixed group opened
// meanwhile shows its row as it is (empty at first start) and is served again
// once the list comes, as after a failed request.
void Widget::openFixedGroup(int row)
{
    // onGroupListFinished reads this row together with groupListOk: row 1 opened early leaves 1
    // and false, and the arriving list is then sent to groupPage as row 1.
    pendingGroupRow = row;
    if (!groupListReceived)
        groupListOk = false;
    showAppTypeAllPage(g_groupTable[row][0], g_groupTable[row][1], g_groupTable[row][2]);
}

// One page serves the fixed groups and those opened from the hot page. It is created on first use
// and receives sigGroupQueryAllList only from then on.
void Widget::showAppTypeAllPage(const QString &id, const QString &name, const QString &picture)
{
    if (!groupPage) {
        groupPage = new SwAppTypeAllW(ui->stackedWidget);
        addPage(groupPage);
        connect(groupPage, &SwAppTypeAllW::sigGoToAppDetailPage, this,
                &Widget::gotoAppDetailPage);
        connect(this, &Widget::sigGroupQueryAllList, groupPage,
                &SwAppTypeAllW::onGroupQueryAllList);
    }
    groupPage->clearSelection();
    groupPage->loadGroup(id, name, picture);
    showBackButton(QSizePolicy::Minimum);
    ui->stackedWidget->setCurrentWidget(groupPage);
}

void Widget::gotoAppTypeAllPage(QString grouId, QString groupName, QString groupImage)
{
    // Recorded before the switch, or the group page itself would become the place to return to.
    backHistory.append(currentPage());
    showAppTypeAllPage(grouId, groupName, groupImage);
}

void Widget::gotoAppDetailPage(QString id)
{
    if (offline) {
        showOfflinePage();
        return;
    }
    backHistory.append(currentPage());
    if (!detailPage) {
        detailPage = new SwAppDetailW(ui->stackedWidget);
        addPage(detailPage);
    }
    detailPage->refresh(id);
    showBackButton(QSizePolicy::Fixed);
    ui->stackedWidget->setCurrentWidget(detailPage);
}

// Example: going from the hot page to a group and on to a detail page leaves hot, group in the
// history. The first click returns to the group and keeps the button; the second finds one entry
// left, hides the button and shows the hot page. Marking the recorded entry again matters after a
// search, which clears the marks.
void Widget::on_back_pushButton_clicked()
{
    if (backHistory.isEmpty())
        return;
    if (backHistory.size() == 1)
        hideBackButton();
    QWidget *page = backHistory.last();
    if (page && page == static_cast<QWidget *>(myAppPage))
        myAppPage->refresh(QString());
    else if (page && page == static_cast<QWidget *>(groupPage))
        groupPage->refresh(QStringLiteral("1"));
    ui->stackedWidget->setCurrentWidget(page);
    backHistory.removeLast();
    // Search results belong to no navigation entry; the pages behind them do.
    if (ui->stackedWidget->currentIndex() != searchIndex)
        selectNavButton(currentPageCode);
}

// Starts a new trail for a navigation entry. Call it before selectNavButton, since it puts the
// normal look back on the buttons.
void Widget::resetNavButtons()
{
    clearNavSelection();
    backHistory.clear();
    hideBackButton();
}

// No navigation button is marked; the back history stays.
void Widget::clearNavSelection()
{
    for (const NavEntry &entry : kNavEntries) {
        IconWithPushButtonForm *button = ui->*entry.button;
        button->setIconAndText(QString::fromUtf8(entry.icon), QString::fromUtf8(entry.text));
        if (button != ui->task_pushButton)
            button->setStyleSheet(g_navButtonStyle);
    }
    // Custom button i belongs to row 2 + i of g_groupTable, whose column 3 names its icon file:
    // button 0 uses row 2. Both must stay in the same order.
    for (int i = 0; i < customButtons.size(); ++i) {
        customButtons[i]->setIconAndText(userDataFile(g_groupTable[2 + i][3]), QString());
        customButtons[i]->setStyleSheet(g_navButtonStyle);
    }
}

void Widget::setNavButtonSelected(IconWithPushButtonForm *button, const QString &icon,
                                  const QString &text)
{
    button->setIconAndText(icon, text);
    button->setStyleSheet(g_navButtonSelectedStyle);
}

void Widget::onNetworkConnected()
{
    qWarning() << "network connect";
    // Read by on_hot_pushButton_clicked, which can run inside the checkOfflinePage call below, and
    // set only for that time. offline must be cleared before that call too, or the recheck would
    // show the offline page.
    reconnecting = true;
    offline = false;
    // Before the first paint the lists are still to be asked for anyway.
    if (!groupListReceived && startedAfterFirstPaint)
        requestGroupLists();
    checkOfflinePage(PageRecheck);
    reconnecting = false;
}

void Widget::onNetworkDisconnected()
{
    qWarning() << "network disconnect";
    offline = true;
    checkOfflinePage(PageRecheck);
}

// While the window is still offline, the slot of an entry that needs the network ends at the
// offline page again.
void Widget::onOfflineRefresh()
{
    rerunNavigation(currentPageCode);
}

// Copies id, title and image into the row whose fixed id matches; groups with other ids are
// skipped, and a row without a match keeps its earlier values.
void Widget::onGroupListFinished(QVector<APPGROUP> &groups)
{
    for (const APPGROUP &group : groups) {
        for (int i = 0; i < 5; ++i) {
            if (g_fixedGroupIds[i] != group.id)
                continue;
            g_groupTable[i][0] = group.id;
            g_groupTable[i][1] = group.title;
            g_groupTable[i][2] = group.image;
            break;
        }
    }
    // Serves a group that was opened early or before a failed request. Setting groupListOk keeps
    // later lists from doing so again until it is cleared.
    if ((pendingGroupRow == 0 || pendingGroupRow == 1) && !groupListOk) {
        const QString *row = g_groupTable[pendingGroupRow];
        emit sigGroupQueryAllList(row[0], row[1], row[2]);
        groupListOk = true;
    }
    groupListReceived = true;
}

// Asks again one second after a failure. Offline there is no retry; onNetworkConnected sends the
// requests if no list has arrived yet.
void Widget::onGroupListFailed()
{
    groupListOk = false;
    if (!offline)
        QTimer::singleShot(1000, this, &Widget::requestGroupLists);
}

// The window is built on first use and kept. It is placed in screen coordinates, hence
// mapToGlobal; 184 is the width of the navigation column, so the window opens right beside it.
// Size and place are renewed at each click.
void Widget::on_task_pushButton_clicked()
{
    if (!taskWindow) {
        taskWindow = std::make_unique<TaskManagerForm>();
        connect(taskWindow.get(), &TaskManagerForm::taskManagerFormClosed, this,
                &Widget::dealTaskPopMenuClose);
    }
    taskWindow->resize(184, height());
    taskWindow->move(mapToGlobal(QPoint(184, 0)));
    taskWindow->show();
    ui->white_delta_label->setPixmap(shippedPixmap(QStringLiteral(":/image/white_delta.png")));
}

void Widget::dealTaskPopMenuClose()
{
    ui->white_delta_label->setPixmap(QPixmap());
}
