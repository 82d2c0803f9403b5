#include "client/pages/myapps/swmyappw.h"

#include "client/database/backgroundread.h"
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/package/localpkgmanager.h"
#include "client/package/protectedpackages.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/myapprowparts.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/pageinfowidget.h"
#include "client/widgets/removalquestion.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString tabSelectedStyle = QStringLiteral(
    "QPushButton{border:0px;border-bottom:2px solid #007AFF;color:#007AFF;font-size:14px;font-weight:bold;}");
const QString tabNormalStyle =
    QStringLiteral("QPushButton{border:0px;color:#333333;font-size:14px;font-weight:bold;}");
const QString modeSelectedStyle = QStringLiteral(
    "QPushButton{border:0px;background-color:transparent;color:#007AFF;font-size:14px;font-weight:bold;}");
const QString modeNormalStyle = QStringLiteral(
    "QPushButton{border:0px;background-color:transparent;color:#333333;font-size:14px;font-weight:bold;}");
const QString kBatchStyle = QStringLiteral(
    "QPushButton{background:#007AFF;border-radius:12px;font-size:13px;color:#FFFFFF;}"
    "QPushButton:hover{background:#2A90FF;}QPushButton:pressed{background:#0069F7;}"
    "QPushButton:disabled{background:#A6CFFF;}");
const QString kEmptyStyle =
    QStringLiteral("QLabel{font-family :微软雅黑;font-size:18px;color:#888888;background: #FFFFFF;}");
const QString kHeaderStyle =
    QStringLiteral("QWidget#%1{background:#F8F8F8;border-radius:6px;}");
const QString kLineStyle = QStringLiteral("background:#E9E9E9;");
const int kRetryMs = 200;

template<typename Layout>
Layout *tight(Layout *layout)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QWidget *named(QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

CusPushButton *button(QWidget *parent, const QString &name, const QString &text, int width, int height)
{
    auto *b = new CusPushButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setFixedSize(width, height);
    return b;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, int width = -1)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    if (width > 0)
        l->setFixedWidth(width);
    return l;
}

// The header's name column: 280 pixels and whatever the page gives beyond
// 780, as the rows' name column.
QLabel *nameLabel(QWidget *parent, const QString &name, const QString &text)
{
    QLabel *l = label(parent, name, text);
    l->setMinimumWidth(280);
    return l;
}

QFrame *line(QWidget *parent, const QString &name, bool vertical)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setStyleSheet(kLineStyle);
    if (vertical)
        f->setFixedSize(1, 20);
    else
        f->setFixedHeight(1);
    return f;
}

// What an empty list says instead of rows.
QString emptyText(SwMyAppW::Mode mode)
{
    switch (mode) {
    case SwMyAppW::InstalledApps:
        return QStringLiteral("无已安装软件");
    case SwMyAppW::AppUpdates:
        return QStringLiteral("无可更新软件");
    case SwMyAppW::InstalledDrivers:
        return QStringLiteral("无已安装设备驱动");
    case SwMyAppW::DriverUpdates:
        break;
    }
    return QStringLiteral("无可更新设备驱动");
}

void showEmptyText(QWidget *container, const QString &text)
{
    auto *empty = new QLabel(text, container);
    empty->setObjectName(QStringLiteral("empty_label"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(kEmptyStyle);
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 60, 0, 0);
    column->addWidget(empty);
    column->addStretch();
}

// Deletes the rows and the layout of a list container.
void clearContainer(QWidget *container)
{
    for (QObject *child : container->children())
        delete child;
}

// The page's object names: the apps tab's and the drivers tab's.
struct TabNames
{
    const char *install, *update, *counter, *processAll, *selectAll, *list, *pagerBar, *pager, *status,
        *header;
};
const TabNames kAppNames{"install_pushButton", "update_pushButton", "installed_counter_label",
                         "processAllApp_pushButton", "checkBox", "myApp_list_wrapper_widget",
                         "pagelist_widget", "widgetPageInfo", "myApp_status_wrapper_widget",
                         "myApp_title_wrapper_widget"};
const TabNames kDriverNames{"installDrv_pushButton", "updateDrv_pushButton", "installedrv_counter_label",
                            "processAllDrv_pushButton", "checkBoxAllDrv", "myDrv_list_wrapper_widget",
                            "drvpagelist_widget", "drvwidgetPageInfo", "myDriver_status_wrapper_widget",
                            "myDrv_title_wrapper_widget"};

} // namespace

SwMyAppW::SwMyAppW(QWidget *parent)
    : SwRootW(parent)
    , taskManager(TaskManager::instance())
{
    buildForm();
    connectSlots();
    // A finished install, upgrade or removal is in the installed tables only
    // once the service has answered its record, which comes after the state.
    connect(taskManager, &TaskManager::dataChanged, this, [this](const QString &, int state, int, qulonglong) {
        if (state == TaskRemoveFailed || state == TaskUpgradeFailed)
            refresh(QString());
    });
    connect(taskManager, &TaskManager::installRecorded, this, [this] { refresh(QString()); });
    connect(taskManager, &TaskManager::removalRecorded, this, [this] { refresh(QString()); });
    // What no task of the store reports (made outside the store, or a
    // package a task took along) is in the installed tables once the
    // service's sync announces it.
    connect(LocalPkgManager::instance(), &LocalPkgManager::sigInstalledPkg, this, [this] { refresh(QString()); });
    connect(LocalPkgManager::instance(), &LocalPkgManager::sigRemovedPkg, this, [this] { refresh(QString()); });
    for (PageInfoWidget *pager : {apps.pager, drivers.pager}) {
        connect(pager, &PageInfoWidget::gotoPage, this, [this](int pageIndex) {
            currentPage = pageIndex;
            refresh(QStringLiteral("1"));
        });
    }
}

SwMyAppW::~SwMyAppW() = default;

void SwMyAppW::buildForm()
{
    setObjectName(QStringLiteral("SwMyAppW"));
    resize(832, 433);
    QLayout *pageLayout = layout() ? layout() : tight(new QVBoxLayout(this));

    QWidget *categoryWrapper = named(this, QStringLiteral("widgetCategoryWrapper"));
    categoryWrapper->setFixedHeight(30);
    auto *categoryColumn = tight(new QVBoxLayout(categoryWrapper));
    QWidget *category = named(categoryWrapper, QStringLiteral("widgetCategory"));
    auto *categoryRow = tight(new QHBoxLayout(category));
    appcate_pushButton = button(category, QStringLiteral("appcate_pushButton"), QStringLiteral("应用"), 50, 23);
    drivercate_pushButton =
        button(category, QStringLiteral("drivercate_pushButton"), QStringLiteral("驱动"), 50, 23);
    categoryRow->addSpacing(40);
    categoryRow->addWidget(appcate_pushButton);
    categoryRow->addSpacing(40);
    categoryRow->addWidget(drivercate_pushButton);
    categoryRow->addStretch();
    categoryColumn->addWidget(category);
    QFrame *categoryLine = line(categoryWrapper, QStringLiteral("line_14"), false);
    categoryLine->setMinimumWidth(780);
    categoryColumn->addWidget(categoryLine);
    pageLayout->addWidget(categoryWrapper);

    stackedWidget = new QStackedWidget;
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    buildTab(apps, named(stackedWidget, QStringLiteral("pageApp")), false);
    buildTab(drivers, named(stackedWidget, QStringLiteral("pageDriver")), true);
    stackedWidget->setCurrentIndex(0);

    scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidget(stackedWidget);
    scrollArea->setWidgetResizable(true);
    pageLayout->addWidget(scrollArea);
}

void SwMyAppW::buildTab(Tab &tab, QWidget *page, bool forDrivers)
{
    const TabNames &n = forDrivers ? kDriverNames : kAppNames;
    stackedWidget->addWidget(page);
    auto *outer = tight(new QHBoxLayout(page));
    outer->addSpacing(26);
    QWidget *column = named(page, QStringLiteral("column_widget"));
    // As wide as the page, and bars, headers and rows with it, so that they
    // line up: the name column takes the width beyond 780 pixels.
    column->setMinimumWidth(780);
    auto *rows = tight(new QVBoxLayout(column));
    outer->addWidget(column);
    outer->addSpacing(16);

    QWidget *status = named(column, QString::fromLatin1(n.status));
    status->setFixedHeight(42);
    auto *statusRow = tight(new QHBoxLayout(status));
    // "已安装" in the store's bold 14-pixel font is 42 pixels wide: at the
    // 40 pixels of "更新" its first and last strokes would be cut off.
    tab.install = button(status, QString::fromLatin1(n.install), QStringLiteral("已安装"), 50, 24);
    tab.update = button(status, QString::fromLatin1(n.update), QStringLiteral("更新"), 40, 24);
    tab.counter = label(status, QString::fromLatin1(n.counter),
                        forDrivers ? QStringLiteral("共65款设备驱动") : QStringLiteral("共65款软件"));
    tab.counter->setMinimumWidth(100);
    tab.counter->setMaximumWidth(350);
    tab.processAll = button(status, QString::fromLatin1(n.processAll), QStringLiteral("一键安装"), 78, 24);
    tab.processAll->setStyleSheet(kBatchStyle);
    statusRow->addWidget(tab.install);
    statusRow->addWidget(line(status, forDrivers ? QStringLiteral("line_drv") : QStringLiteral("line"), true));
    statusRow->addWidget(tab.update);
    statusRow->addSpacing(16);
    statusRow->addWidget(tab.counter);
    statusRow->addStretch();
    statusRow->addWidget(tab.processAll);
    rows->addWidget(status);

    QWidget *header = named(column, QString::fromLatin1(n.header));
    header->setFixedHeight(30);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(kHeaderStyle.arg(QString::fromLatin1(n.header)));
    auto *headerRow = tight(new QHBoxLayout(header));
    headerRow->addSpacing(12);
    tab.selectAll = new QCheckBox(header);
    tab.selectAll->setObjectName(QString::fromLatin1(n.selectAll));
    tab.selectAll->setFixedSize(16, 16);
    headerRow->addWidget(tab.selectAll);
    headerRow->addSpacing(8);
    if (forDrivers) {
        // The same columns as the driver rows (SwMyDrvUpdate).
        headerRow->addWidget(nameLabel(header, QStringLiteral("labelDrvName"), QStringLiteral("驱动名称")), 1);
        headerRow->addWidget(label(header, QStringLiteral("labelDrvPkg"), QStringLiteral("驱动包名"), 228));
        headerRow->addWidget(label(header, QStringLiteral("installdrv_time_label"), QStringLiteral("安装日期"), 107));
        headerRow->addWidget(label(header, QStringLiteral("labelDrvOperate"), QStringLiteral("操作"), MyAppRow::kStateAreaWidth));
    } else {
        headerRow->addWidget(nameLabel(header, QStringLiteral("labelAppName"), QStringLiteral("软件名称")), 1);
        headerRow->addWidget(label(header, QStringLiteral("labelAppSize"), QStringLiteral("软件大小"), 95));
        install_version_label = label(header, QStringLiteral("install_version_label"), QStringLiteral("版本"), 133);
        install_time_label = label(header, QStringLiteral("install_time_label"), QStringLiteral("安装日期"), 107);
        headerRow->addWidget(install_version_label);
        headerRow->addWidget(install_time_label);
        headerRow->addWidget(label(header, QStringLiteral("labelOperate"), QStringLiteral("操作"), MyAppRow::kStateAreaWidth));
    }
    rows->addWidget(header);

    tab.list = named(column, QString::fromLatin1(n.list));
    tab.list->setMinimumWidth(780);
    rows->addWidget(tab.list);

    tab.pagerBar = named(column, QString::fromLatin1(n.pagerBar));
    auto *pagerRow = tight(new QHBoxLayout(tab.pagerBar));
    pagerRow->addStretch();
    tab.pager = new PageInfoWidget(tab.pagerBar);
    tab.pager->setObjectName(QString::fromLatin1(n.pager));
    tab.pager->setFixedSize(500, 23);
    pagerRow->addWidget(tab.pager);
    rows->addSpacing(10);
    rows->addWidget(tab.pagerBar);
    rows->addStretch();
}

void SwMyAppW::connectSlots()
{
    connect(appcate_pushButton, &QPushButton::clicked, this, &SwMyAppW::on_appcate_pushButton_clicked);
    connect(drivercate_pushButton, &QPushButton::clicked, this, &SwMyAppW::on_drivercate_pushButton_clicked);
    connect(apps.install, &QPushButton::clicked, this, &SwMyAppW::on_install_pushButton_clicked);
    connect(apps.update, &QPushButton::clicked, this, &SwMyAppW::on_update_pushButton_clicked);
    connect(apps.processAll, &QPushButton::clicked, this, &SwMyAppW::on_processAllApp_pushButton_clicked);
    connect(apps.selectAll, &QCheckBox::clicked, this, &SwMyAppW::on_checkBox_clicked);
    connect(drivers.install, &QPushButton::clicked, this, &SwMyAppW::on_installDrv_pushButton_clicked);
    connect(drivers.update, &QPushButton::clicked, this, &SwMyAppW::on_updateDrv_pushButton_clicked);
    connect(drivers.processAll, &QPushButton::clicked, this, &SwMyAppW::on_processAllDrv_pushButton_clicked);
    connect(drivers.selectAll, &QCheckBox::clicked, this, &SwMyAppW::on_checkBoxAllDrv_clicked);
}

SwMyAppW::Tab &SwMyAppW::currentTab()
{
    return driversShown() ? drivers : apps;
}

// ---- refresh and locking ------------------------------------------------

void SwMyAppW::refresh(const QString &arg)
{
    if (firstRefresh) {
        firstRefresh = false;
        on_appcate_pushButton_clicked();
        return;
    }
    reloadLocked(arg);
}

// Loads the current page when no row handler or batch is running; otherwise
// asks again in 200 ms with the same argument, so paging keeps its selection.
void SwMyAppW::reloadLocked(const QString &arg)
{
    // Whatever a load asked for before is out of date now.
    ++loadSerial;
    if (!tryLockForWrite()) {
        QTimer::singleShot(kRetryMs, this, [this, arg] { reloadLocked(arg); });
        return;
    }
    if (arg != QLatin1String("1"))
        resetSelection();
    loadList();
    unlockWrite();
}

void SwMyAppW::lockForRead()
{
    listLock.lockForRead();
}

void SwMyAppW::unlock()
{
    listLock.unlock();
}

bool SwMyAppW::tryLockForWrite()
{
    return listLock.tryLockForWrite();
}

void SwMyAppW::unlockWrite()
{
    listLock.unlock();
}

// ---- tabs and modes -----------------------------------------------------

void SwMyAppW::on_appcate_pushButton_clicked()
{
    appcate_pushButton->setStyleSheet(tabSelectedStyle);
    drivercate_pushButton->setStyleSheet(tabNormalStyle);
    stackedWidget->setCurrentIndex(0);
    on_install_pushButton_clicked();
}

void SwMyAppW::on_drivercate_pushButton_clicked()
{
    appcate_pushButton->setStyleSheet(tabNormalStyle);
    drivercate_pushButton->setStyleSheet(tabSelectedStyle);
    stackedWidget->setCurrentIndex(1);
    on_installDrv_pushButton_clicked();
}

void SwMyAppW::on_install_pushButton_clicked()
{
    selectMode(InstalledApps);
}

void SwMyAppW::on_update_pushButton_clicked()
{
    selectMode(AppUpdates);
}

void SwMyAppW::on_installDrv_pushButton_clicked()
{
    selectMode(InstalledDrivers);
}

void SwMyAppW::on_updateDrv_pushButton_clicked()
{
    selectMode(DriverUpdates);
}

// Shows a mode from page 1 with an empty selection. The chosen mode's button
// is blue and not clickable, the other grey and clickable.
void SwMyAppW::selectMode(Mode newMode)
{
    mode = newMode;
    Tab &tab = currentTab();
    const bool updates = mode == AppUpdates || mode == DriverUpdates;
    tab.install->setStyleSheet(updates ? modeNormalStyle : modeSelectedStyle);
    tab.install->setEnabled(updates);
    tab.update->setStyleSheet(updates ? modeSelectedStyle : modeNormalStyle);
    tab.update->setEnabled(!updates);
    tab.processAll->setText(updates ? QStringLiteral("全部更新") : QStringLiteral("一键卸载"));
    if (mode == InstalledApps) {
        install_version_label->setText(QStringLiteral("版本"));
        install_time_label->setText(QStringLiteral("安装时间"));
    } else if (mode == AppUpdates) {
        install_version_label->setText(QStringLiteral("已装版本"));
        install_time_label->setText(QStringLiteral("最新版本"));
    }
    currentPage = 1;
    resetSelection();
    reloadLocked(QStringLiteral("1"));
}

// ---- loading ------------------------------------------------------------

// What one read of the list brought: the page shown (stepped back from the
// one asked for when that is beyond the last), its records and the number of
// all records of the list.
struct SwMyAppW::PageRead
{
    Mode mode = InstalledApps;
    int page = 1;
    int pageSize = 1;
    int total = 0;
    QVariantList records;
};

namespace {

// One page of a mode's records, newest install first; the number of all
// records of the list (0 when the table cannot be read).
int readRecords(SwMyAppW::Mode mode, int page, int pageSize, QVariantList &records)
{
    records.clear();
    const int offset = pageSize * (page - 1);
    if (mode == SwMyAppW::InstalledApps)
        return SoftwareDao().listSoftwares(records, nullptr, pageSize, offset);
    if (mode == SwMyAppW::AppUpdates)
        return SoftwareDao().listUpgradable(records, nullptr, pageSize, offset);
    if (mode == SwMyAppW::InstalledDrivers)
        return DriverDao().listDrivers(records, nullptr, pageSize, offset);
    return DriverDao().listUpgradable(records, nullptr, pageSize, offset);
}

} // namespace

// Empties the current list and reads page `currentPage` of the current mode
// off the GUI thread; the list stays empty, as while any load runs, until
// the page is read (for as long as the database lock is held elsewhere).
void SwMyAppW::loadList()
{
    Tab &tab = currentTab();
    scrollArea->horizontalScrollBar()->setValue(0);
    tab.selectAll->setChecked(false);
    tab.selectAll->setEnabled(false);
    tab.pagerBar->hide();
    tab.processAll->setEnabled(false);
    clearContainer(tab.list);
    checkedCount = 0;
    enabledCount = 0;
    loading = true;
    const quint64 serial = loadSerial;
    BackgroundRead::start(this, QStringLiteral("my apps page"),
                          [read = PageRead{mode, currentPage, pageSize, 0, {}}] { return readPage(read); },
                          [this, serial](const PageRead &read) { showLoaded(serial, read); });
}

// Reads the page, stepping back a page at a time when it is beyond the last.
SwMyAppW::PageRead SwMyAppW::readPage(PageRead read)
{
    // Brings the list of packages the rows may not remove up to date here,
    // so that the rows only look it up.
    ProtectedPackages::isProtected(QString());
    read.total = readRecords(read.mode, read.page, read.pageSize, read.records);
    while (read.records.isEmpty() && read.total > 0 && read.page > 1) {
        --read.page;
        read.total = readRecords(read.mode, read.page, read.pageSize, read.records);
    }
    return read;
}

// Shows a page read unless another load was asked for since; waits, as a
// reload does, while a row handler or batch still runs.
void SwMyAppW::showLoaded(quint64 serial, const PageRead &read)
{
    if (serial != loadSerial || read.mode != mode)
        return;
    if (!tryLockForWrite()) {
        QTimer::singleShot(kRetryMs, this, [this, serial, read] { showLoaded(serial, read); });
        return;
    }
    fillList(read);
    unlockWrite();
    loading = false;
}

void SwMyAppW::fillList(const PageRead &read)
{
    Tab &tab = currentTab();
    currentPage = read.page;
    enabledCount = read.records.size();
    tab.counter->setText((driversShown() ? QStringLiteral("共%1款设备驱动") : QStringLiteral("共%1款软件"))
                             .arg(read.total));
    // With no rows there is nothing to select, update or remove.
    tab.processAll->setEnabled(!read.records.isEmpty());
    if (read.records.isEmpty()) {
        showEmptyText(tab.list, emptyText(mode));
        return;
    }
    auto *rows = tight(new QVBoxLayout);
    // No stretch below the rows: the pager follows the last row, where a
    // stretch would share the page's height with the column's and leave the
    // pager halfway down.
    for (const QVariant &record : read.records)
        addRow(rows, record);
    tab.list->setLayout(rows);
    tab.selectAll->setEnabled(true);
    tab.pagerBar->show();
    tab.pager->setPageInfo(read.total / read.pageSize + (read.total % read.pageSize ? 1 : 0), currentPage);
}

void SwMyAppW::addRow(QLayout *rows, const QVariant &record)
{
    const int rowMode = (mode == AppUpdates || mode == DriverUpdates) ? 1 : 0;
    if (!driversShown()) {
        auto *row = new SwMyAppUpdate(this);
        connect(row, &SwMyAppUpdate::sigGoToDetailPage, this, &SwMyAppW::dealSigGoToDetailPage);
        connect(row, &SwMyAppUpdate::checkStateChanged, this, &SwMyAppW::itemCheckStateChanged);
        connect(row, &SwMyAppUpdate::enableCheckChanged, this, &SwMyAppW::itemEnableCheckChanged);
        connect(this, &SwMyAppW::sigAllCheckBoxClicked, row, &SwMyAppUpdate::checkSerialAppCheckBox);
        if (rowMode == 1)
            connect(row, &SwMyAppUpdate::sigVersionIgnoreFinished, this, &SwMyAppW::dealSigVersionIgnoreFinished);
        row->setAppInfo(record.canConvert<SoftwareModel>() ? record.value<SoftwareModel>() : SoftwareModel(),
                        rowMode);
        if (rowMode == 1)
            row->setIgnoreButtonStyle();
        rows->addWidget(row);
        return;
    }
    auto *row = new SwMyDrvUpdate(this);
    connect(row, &SwMyDrvUpdate::checkStateChanged, this, &SwMyAppW::itemCheckStateChanged);
    connect(this, &SwMyAppW::sigAllDrvCheckBoxClicked, row, &SwMyDrvUpdate::on_SerialDrvCheckBox_checkBox_clicked);
    connect(row, &SwMyDrvUpdate::enableCheckChanged, this, &SwMyAppW::itemEnableCheckChanged);
    if (rowMode == 1) {
        connect(row, &SwMyDrvUpdate::sigVersionIgnoreFinished, this, &SwMyAppW::dealSigVersionIgnoreFinished);
        row->setIgnoreButtonStyle();
    }
    row->setData(record.canConvert<DriverModel>() ? record.value<DriverModel>() : DriverModel(), rowMode);
    rows->addWidget(row);
}

// A resize only records the new page size; the rows go with the reload,
// which waits for any row handler still running (its dialog may be open).
void SwMyAppW::resizeEvent(QResizeEvent *event)
{
    SwRootW::resizeEvent(event);
    // At least one row, however small the page: the page count divides by it.
    const int rows = std::max(1, (event->size().height() - 130) / 60);
    if (rows == pageSize)
        return;
    pageSize = rows;
    QTimer::singleShot(kRetryMs, this, [this] {
        currentPage = 1;
        refresh(QStringLiteral("1"));
    });
}

// ---- selection ----------------------------------------------------------

bool SwMyAppW::isItemChecked(const QString &pkgName)
{
    if (pkgName.isEmpty())
        return false;
    QReadLocker locker(&selectionLock);
    return selectedApps.contains(pkgName);
}

QList<AppInfo> SwMyAppW::selection()
{
    QReadLocker locker(&selectionLock);
    return selectedApps.values();
}

void SwMyAppW::resetSelection()
{
    QWriteLocker locker(&selectionLock);
    selectedApps.clear();
}

void SwMyAppW::updateSelection(const QString &pkgName, const AppInfo &info, bool checked)
{
    if (pkgName.isEmpty())
        return;
    QWriteLocker locker(&selectionLock);
    if (checked)
        selectedApps.insert(pkgName, info);
    else
        selectedApps.remove(pkgName);
}

void SwMyAppW::itemCheckStateChanged(bool bchecked, QString name, AppInfo appInfo)
{
    Q_UNUSED(name)
    checkedCount += bchecked ? 1 : -1;
    currentTab().selectAll->setChecked(checkedCount == enabledCount);
    // Keyed by package: two apps may share a display name.
    updateSelection(appInfo.pkgName, appInfo, bchecked);
}

void SwMyAppW::itemEnableCheckChanged(bool benable)
{
    enabledCount += benable ? 1 : -1;
    updateSelectAllBox();
}

void SwMyAppW::updateSelectAllBox()
{
    QCheckBox *box = currentTab().selectAll;
    if (checkedCount == 0)
        box->setChecked(false);
    else if (checkedCount == enabledCount)
        box->setChecked(true);
    box->setEnabled(enabledCount != 0);
}

void SwMyAppW::on_checkBox_clicked(bool checked)
{
    emit sigAllCheckBoxClicked(checked);
}

void SwMyAppW::on_checkBoxAllDrv_clicked(bool checked)
{
    emit sigAllDrvCheckBoxClicked(checked);
}

// ---- batch actions and row messages ---------------------------------------

void SwMyAppW::on_processAllApp_pushButton_clicked()
{
    runBatch(false);
}

void SwMyAppW::on_processAllDrv_pushButton_clicked()
{
    runBatch(true);
}

// Removes or upgrades every selected item, in the order of their display
// names, with the records stored when they were checked.
void SwMyAppW::runBatch(bool forDrivers)
{
    const Mode shownMode = mode;
    if (!(forDrivers ? drivers : apps).processAll->isEnabled())
        return;
    QList<AppInfo> chosen = selection();
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const AppInfo &a, const AppInfo &b) { return a.name < b.name; });
    const bool updates = shownMode == AppUpdates || shownMode == DriverUpdates;
    const QString verb = updates ? QStringLiteral("更新") : QStringLiteral("卸载");
    if (chosen.isEmpty()) {
        const QString text = forDrivers ? QStringLiteral("请选择要%1的设备驱动!") : QStringLiteral("请选择要%1的软件!");
        execGuardedDialog(CusQDialog::Notice, QStringLiteral("提示"), text.arg(verb), QString(), {}, this);
        return;
    }
    if (!updates) {
        RemovalQuestion::planThenAsk(this, chosen, [this, chosen, forDrivers](
                                                       const QList<RemovalPlan> &plans, const QStringList &others) {
            const QString detail = forDrivers ? QStringLiteral("点击确认后该驱动关联设备均会卸载") : QString();
            const QString question = RemovalQuestion::forBatch(forDrivers, asTargets(chosen, plans), others);
            if (execGuardedDialog(2, QStringLiteral("提示"), question, detail, {}, this) == QDialog::Accepted)
                startBatch(chosen, plans);
        });
        return;
    }
    startBatch(chosen, {});
}

// Upgrades the chosen packages, or, when `plans` are given, removes them
// with what their plans take along in one removal, so that a line an
// earlier one would take along cannot find its package gone. apt may stop
// part way through them: each chosen app's task then ends as dpkg holds its
// package, and the list is read again after any failure.
void SwMyAppW::startBatch(const QList<AppInfo> &chosen, const QList<RemovalPlan> &plans)
{
    lockForRead();
    if (!plans.isEmpty())
        taskManager->removePackages(chosen, plans);
    for (int i = 0; i < chosen.size(); ++i) {
        if (plans.isEmpty())
            taskManager->upgradePackage(chosen.at(i));
        // Held lock: this reload waits until the loop has ended.
        if (i == 0)
            refresh(QString());
    }
    resetSelection();
    unlock();
}

// The chosen apps as their removal names them (a copy of one architecture
// with its architecture), for the question.
QList<AppInfo> SwMyAppW::asTargets(QList<AppInfo> chosen, const QList<RemovalPlan> &plans)
{
    for (int i = 0; i < chosen.size(); ++i)
        chosen[i].pkgName = plans.value(i).target.isEmpty() ? chosen.at(i).pkgName : plans.value(i).target;
    return chosen;
}

void SwMyAppW::dealSigVersionIgnoreFinished()
{
    refresh(QString());
}

void SwMyAppW::dealSigGoToDetailPage(QString pkgName)
{
    emit sigGoToAppDetailPage(pkgName);
}
