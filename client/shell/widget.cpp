#include "client/shell/widget.h"

#include "client/common/systempaths.h"
#include "client/common/threadpriority.h"
#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/pages/catalogue/completelineedit.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pages/home/swhotappw.h"
#include "client/server/networkbackend.h"
#include "client/server/networkchecker.h"
#include "client/server/serverconfig.h"
#include "client/server/userconfig.h"
#include "client/base/clientglobals.h"
#include "client/base/desktopsettings.h"
#include "client/base/framelesswindow.h"
#include "client/shell/customicondownloader.h"
#include "client/shell/popsetteingmenu.h"
#include "client/shell/storeversion.h"
#include "client/shell/userbadge.h"
#include "client/shell/widgetform.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/iconwithpushbuttonform.h"
#include "client/base/shellresources.h"
#include "client/base/warmupthread.h"
#include "client/package/localpkgmanager.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>

namespace {

const char kMaxStyle[] =
    "QPushButton{border-width: 6px 11px 6px 11px;border-image:url(:/image/new_max.png) 0 0 0 0;}";
const char kRestoreStyle[] = "QPushButton{border-width: 6px 11px 6px 11px;border-image:url(:/"
                             "image/new_max_restore.png) 0 0 0 0;}";
// Until the window has been painted once the server requests, the desktop
// setting and the package singletons wait, so that none of them delays the
// first paint; a window that is never painted (started minimised) gets them
// after this long.
const int kBackgroundFallbackMs = 2000;
// The package singletons wait for the home page to fill: until no card has
// been placed for this long, and at most the latest time after the first
// paint.
const int kFillSettleMs = 500;
const int kBackgroundLatestMs = 4000;

} // namespace

Widget::Widget(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui_Widget)
{
    networkChecker = NetworkChecker::instance();
    ui->setupUi(this);
    const QRect available = screenRectAtCursor(true);
    availableWidth = available.width();
    availableHeight = available.height();
    initWidget();
    setWindowTitle(QStringLiteral("软件中心"));
    setWindowIcon(QIcon(shippedPixmap(QStringLiteral(":/image/icon/24px.png"))));
    setWindowFlags(Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    // Pages build local icon paths from it, so it is set before the first page.
    g_imageDir = SystemPaths::appDir() + QStringLiteral("/data/images/");
    initNavButtons();
    on_hot_pushButton_clicked();
    connect(networkChecker, &NetworkChecker::networkConnected, this, &Widget::onNetworkConnected);
    connect(networkChecker, &NetworkChecker::networkDisconnected, this,
            &Widget::onNetworkDisconnected);
    connect(&globalUserConfig(), &UserConfig::genShortcutChanged, this,
            &Widget::onGenShortcutChanged);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this,
            &Widget::onStackPageChanged);
    startVersionCheckTimer();
    ownRect = QRect(0, 0, width(), height());
    screenArea = screenRectAtCursor(true);
    ui->widgetUser->hide();
    QTimer::singleShot(kBackgroundFallbackMs, this, &Widget::startAfterFirstPaint);
}

Widget::~Widget()
{
    delete ui;
    ui = nullptr;
    networkChecker->stop();
    startupCheckTimer.stop();
}

QWidget *Widget::titleBar() const
{
    return ui->right_head_widget;
}

void Widget::initNavButtons()
{
    ui->hot_pushButton->setIconAndText(QStringLiteral(":/image/hot_recommend_icon.png"),
                                       QStringLiteral("热门推荐"));
    ui->newpc_pushButton->setIconAndText(QStringLiteral(":/image/newos_necessary_icon.png"),
                                         QStringLiteral("装机必备"));
    ui->serialApp_pushButton->setIconAndText(QStringLiteral(":/image/office_necessary_icon.png"),
                                             QStringLiteral("办公必备"));
    ui->allCate_pushButton->setIconAndText(QStringLiteral(":/image/all_category_icon.png"),
                                           QStringLiteral("全部应用"));
    ui->driver_pushButton->setIconAndText(QStringLiteral(":/image/driver_icon.png"),
                                          QStringLiteral("驱动专区"));
    ui->myApp_pushButton->setIconAndText(QStringLiteral(":/image/myapp_icon.png"),
                                         QStringLiteral("个人中心"));
    ui->task_pushButton->setIconAndText(QStringLiteral(":/image/task_manager_icon.png"),
                                        QStringLiteral("任务管理"));
}

// What the first frame does not show waits for it (or the fallback timer):
// the network check and the first server requests (their TLS and network
// set-up, and the commands that gather the system facts they carry), the
// desktop setting (GIO) and the package singletons, which wait for the home
// page's fill besides. Runs once; each part takes an event-loop turn of its
// own, so the window keeps answering. QtNetwork's first set-up and GIO's
// loading are done on a thread of their own first.
void Widget::startAfterFirstPaint()
{
    if (startedAfterFirstPaint)
        return;
    startedAfterFirstPaint = true;
    startNetworkChecker();
    requestGroupLists();
    QTimer::singleShot(0, this, [this] {
        if (hotPage)
            hotPage->refresh(QString());
    });
    // QtNetwork's set-up holds a lock that the window's first request waits
    // for: at the window's priority. GIO's loading then goes below it, so
    // that a busy machine's cores serve the window first.
    warmUp = std::make_unique<WarmUpThread>([this] {
        NetworkBackend::prepareFirstRequest();
        ThreadPriority::lowerThisThread();
        DesktopSettings::prepare();
        QMetaObject::invokeMethod(this, &Widget::readDesktopSetting, Qt::QueuedConnection);
    });
    QTimer::singleShot(0, this, &Widget::connectBackgroundAfterFill);
}

// The package singletons load the package engine and start the package
// script, a child process whose fork costs this thread copy-on-write faults:
// not while the home page's cards are being made.
void Widget::connectBackgroundAfterFill()
{
    auto *settled = new QTimer(this);
    settled->setSingleShot(true);
    settled->setInterval(kFillSettleMs);
    connect(settled, &QTimer::timeout, this, &Widget::connectBackground);
    if (hotPage)
        connect(hotPage, &SwHotAppW::sigCardsPlaced, settled, qOverload<>(&QTimer::start));
    QTimer::singleShot(kBackgroundLatestMs, this, &Widget::connectBackground);
}

// The store version read and the package singletons with their reactions,
// over three event-loop turns: the installed-package registry (its bus
// subscription and first read), the task manager, then its engine, which
// the cards made do without: it starts the package script and makes bus
// calls.
void Widget::connectBackground()
{
    if (backgroundStarted)
        return;
    backgroundStarted = true;
    StoreVersion::instance()->load();
    LocalPkgManager::instance();
    QTimer::singleShot(0, this, &Widget::connectTaskManager);
}

void Widget::connectTaskManager()
{
    taskManager = TaskManager::instance();
    brokenFixer = BrokenFixer::instance();
    connect(brokenFixer, &BrokenFixer::sigFinishedFixup, this, &Widget::onFixupFinished);
    connect(taskManager, &TaskManager::errorFixBroken, taskManager,
            [this] { onErrorFixBroken(); }, Qt::DirectConnection);
    connect(taskManager, &TaskManager::resultNotice, this, &Widget::onResultNotice);
    connect(taskManager, &TaskManager::removalRefused, this, &showRemovalRefused);
    taskManager->setCreateShortcut(globalUserConfig().genShortCutChecked());
    QTimer::singleShot(0, taskManager, &TaskManager::startEngine);
}

// The checker resolves the heartbeat host on its own thread: a slow or
// missing name server must not hold up the window.
void Widget::startNetworkChecker()
{
    g_serverConfigIndex = 1;
    const QString baseUrl = g_serverConfig.getValue(ServerConfig::BaseUrl, 1);
    const QString onlineUrl = g_serverConfig.getValue(ServerConfig::OnlineUrl, 1);
    const quint16 onlinePort =
        quint16(g_serverConfig.getValue(ServerConfig::OnlinePort, 1).toUInt(nullptr, 10));
    networkChecker->setUrl(baseUrl);
    networkChecker->setServer(onlineUrl, onlinePort);
    networkChecker->start();
}

void Widget::startVersionCheckTimer()
{
    if (!globalUserConfig().updateRemindChecked())
        return;
    // 5 s after the start; ZUZUZOZO_TEST_VERSION_CHECK_MS shortens it for tests.
    bool set = false;
    const int testDelayMs = qEnvironmentVariableIntValue("ZUZUZOZO_TEST_VERSION_CHECK_MS", &set);
    startupCheckTimer.setSingleShot(true);
    startupCheckTimer.setInterval(set && testDelayMs >= 0 ? testDelayMs : 5000);
    connect(&startupCheckTimer, &QTimer::timeout, this, &Widget::checkVersionAtStart);
    startupCheckTimer.start();
}

void Widget::readDesktopSetting()
{
    desktopSettings = new DesktopSettings(this);
    displayNotifications = desktopSettings->displayNotifications();
    qDebug() << "display notificaations:" << (displayNotifications ? "true" : "false");
    connect(desktopSettings, &DesktopSettings::changed, this,
            &Widget::onDisplayNotificationsChanged);
}

// ---- window controls ----

QWidget *Widget::frame() const
{
    return parentWidget() ? parentWidget() : const_cast<Widget *>(this);
}

void Widget::setFrameMargins(int margin)
{
    if (QLayout *layout = frame()->layout(); layout && frame() != this)
        layout->setContentsMargins(margin, margin, margin, margin);
}

void Widget::setMaxButtonImage(bool maximized)
{
    ui->max_pushButton->setStyleSheet(
        QString::fromLatin1(maximized ? kRestoreStyle : kMaxStyle));
}

void Widget::changeWndState(bool isMaximized)
{
    setMaxButtonImage(isMaximized);
    if (isMaximized) {
        // The restore puts 5-pixel margins around the main window: it must
        // fit the restored frame inside them rather than grow the frame.
        setMinimumSize(ownRect.size() - QSize(10, 10));
        setFrameMargins(0);
    } else if (frame()->width() != screenArea.width() / 2)
        setFrameMargins(5);
}

void Widget::on_min_pushButton_clicked()
{
    WindowManager::setMinimized(frame(), 1);
}

// Only asks: the button's image and the margins follow the window's state
// once the window manager has changed it (changeWndState), so without a
// window manager nothing changes.
void Widget::on_max_pushButton_clicked()
{
    QWidget *f = frame();
    const bool coversArea = f->width() == availableWidth && f->height() == availableHeight;
    if (!f->isMaximized() && !coversArea) {
        setMinimumWidth(ownRect.width() - 10);
        setMaximumWidth(screenArea.width());
        f->setMinimumWidth(ownRect.width());
        f->setMaximumWidth(screenArea.width());
        WindowManager::setMaximized(f, 1);
        return;
    }
    WindowManager::setMaximized(f, 0);
}

void Widget::on_close_pushButton_clicked()
{
    QList<TaskInfo> running;
    if (taskManager)
        taskManager->getTaskList(&running, false);
    if (!running.isEmpty()) {
        CusQDialog question(2, QStringLiteral("提示"),
                            QStringLiteral("当前正在执行安装或卸载任务，是否确认关闭软件中心？"),
                            QString(), QStringList(), nullptr);
        if (question.exec() != QDialog::Accepted)
            return;
    }
    frame()->close();
}

// The menu opens under its button, inside the window: the white panel's
// right edge lines up with the button's right edge and its top lies just
// below the button; the transparent shadow margin around the panel may
// overlap the button.
QRect Widget::settingsMenuGeometry() const
{
    const QPushButton *button = ui->menu_pushButton;
    const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    const int margin = PopSetteingMenu::kShadowMargin;
    QRect menu(QPoint(0, 0), settingsMenu->size());
    menu.moveTopRight(QPoint(b.right() + margin, b.bottom() + 4 - margin));
    const QRect window(mapToGlobal(QPoint(0, 0)), size());
    if (menu.left() + margin < window.left())
        menu.moveLeft(window.left() - margin);
    return menu;
}

PopSetteingMenu *Widget::ensureSettingsMenu()
{
    if (!settingsMenu)
        settingsMenu = new PopSetteingMenu(this);
    return settingsMenu;
}

void Widget::on_menu_pushButton_clicked()
{
    ensureSettingsMenu();
    settingsMenu->setGeometry(settingsMenuGeometry());
    settingsMenu->show();
    settingsMenu->setStyleSheet(QStringLiteral("border-radius: 5px;"));
}

void Widget::resizeEvent(QResizeEvent *)
{
    if (settingsMenu) {
        settingsMenu->setGeometry(settingsMenuGeometry());
        settingsMenu->raise();
    }
    if (width() == screenArea.width() / 2 - 10) {
        setMaximumWidth(screenArea.width());
        frame()->setMaximumWidth(screenArea.width());
    }
    setFrameMargins(0);
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched != ui->search_lineEdit) {
        ui->search_lineEdit->clearFocus();
        setFocus(Qt::OtherFocusReason);
    }
    if (event->type() == QEvent::Paint && watched == this && !firstPaintSeen) {
        firstPaintSeen = true;
        QTimer::singleShot(0, this, &Widget::startAfterFirstPaint);
    }
    return QFrame::eventFilter(watched, event);
}

void Widget::on_refresh_pushButton_clicked()
{
    if (!refreshThrottle) {
        refreshThrottle = new QTimer(this);
        refreshThrottle->setSingleShot(true);
    }
    if (refreshThrottle->isActive()) {
        CusQDialog failure(1, QStringLiteral("刷新失败"),
                           QStringLiteral("刷新操作过于频繁,请稍候再试"), QString(), QStringList(),
                           nullptr);
        failure.exec();
        return;
    }
    refreshThrottle->start(1000);
    auto *page = qobject_cast<SwRootW *>(ui->stackedWidget->currentWidget());
    if (page && page == groupPage)
        page->refresh(QStringLiteral("1"));
    else if (page)
        page->refresh(ui->search_lineEdit->text());
}
