#pragma once

#include "client/server/httpconn.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/base/notify.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <memory>

class BrokenFixer;
class CustomIconDownloader;
class DesktopSettings;
class IconWithPushButtonForm;
class NetworkChecker;
class PopSetteingMenu;
class QSpacerItem;
class SwAllAppW;
class SwAppDetailW;
class SwAppTypeAllW;
class SwDriverW;
class SwHotAppW;
class SwMyAppW;
class SwOfflineW;
class TaskManager;
class WarmUpThread;
class Ui_Widget;
class swSearchResult;

// The content of the client's one top-level window: the navigation column,
// the title bar (back, search, refresh, user badge, menu, window buttons) and
// the page stack. Pages are created on first use, kept in the stack and
// reloaded through SwRootW::refresh. It also reacts to the background: the
// start-up version check, task notices, broken-cache repairs and the desktop
// setting that silences notices.
class Widget : public QFrame
{
    Q_OBJECT
public:
    // Navigation codes; 8 + i is custom group i.
    enum PageCode {
        PageHot = 0,
        PageAllApps = 1,
        PageOffice = 2,
        PageNewPc = 3,
        PageDriver = 4,
        PageMyApps = 5,
        PageRecheck = 7,
        PageCustomGroupBase = 8
    };

    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    // The drag area handed to the frameless frame.
    QWidget *titleBar() const;

signals:
    void sigSearchKeyword(QString &keyword);
    void sigAddCustomTypeAllPages(QStringList groupNames);
    void sigDelCustomTypeAllPages(int index);
    void sigGroupQueryAllList(QString type, QString groupName, QString groupImage);

public slots:
    void changeWndState(bool isMaximized);
    void on_menu_pushButton_clicked();
    void on_min_pushButton_clicked();
    void on_max_pushButton_clicked();
    void on_close_pushButton_clicked();
    void on_hot_pushButton_clicked();
    void on_allCate_pushButton_clicked();
    void on_serialApp_pushButton_clicked();
    void on_newpc_pushButton_clicked();
    void on_driver_pushButton_clicked();
    void on_myApp_pushButton_clicked();
    void on_task_pushButton_clicked();
    void dealTaskPopMenuClose();
    void gotoAppDetailPage(QString id);
    void gotoAppTypeAllPage(QString grouId, QString groupName, QString groupImage);
    void on_back_pushButton_clicked();
    void on_refresh_pushButton_clicked();
    void on_clearSearchText_pushButton_clicked();
    void on_search_lineEdit_textChanged(QString arg1);
    void dealsigGotoSearch(QString keyword);
    void on_search_lineEdit_returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TestWidget;

    // construction
    void initWidget();
    void initNavButtons();
    void startAfterFirstPaint();
    void connectBackground();
    void connectTaskManager();
    void connectBackgroundAfterFill();
    void startNetworkChecker();
    void startVersionCheckTimer();
    void readDesktopSetting();

    // window controls
    QWidget *frame() const;
    void setFrameMargins(int margin);
    void setMaxButtonImage(bool maximized);
    PopSetteingMenu *ensureSettingsMenu();
    QRect settingsMenuGeometry() const;

    // navigation
    bool checkOfflinePage(int code);
    void rerunNavigation(int code);
    void openFixedGroup(int row);
    void showAppTypeAllPage(const QString &id, const QString &name, const QString &picture);
    void resetNavButtons();
    void clearNavSelection();
    void setNavButtonSelected(IconWithPushButtonForm *button, const QString &icon,
                              const QString &text);
    void selectNavButton(int code);
    void showBackButton(QSizePolicy::Policy horizontal);
    void hideBackButton();
    void addPage(QWidget *page, int *index = nullptr);
    bool isCurrent(int index) const;
    QWidget *currentPage() const;
    void ensureOfflinePage();
    void showOfflinePage();
    void requestGroupLists();
    void onNetworkConnected();
    void onNetworkDisconnected();
    void onOfflineRefresh();
    void onGroupListFinished(QVector<APPGROUP> &groups);
    void onGroupListFailed();

    // search
    void setupSearchBox();
    void doSearch(QString &keyword);
    void loadSearchHistory();
    void saveSearchHistory(const QString &keyword);
    void onStackPageChanged(int index);
    void clearSearchBox();

    // custom groups
    void loadCustomGroupCache();
    void saveCustomGroupCache();
    void onAddCustomTypeAllPages(const QStringList &names);
    void onDelCustomTypeAllPages(int index);
    void onCustomGroupListFinished(QVector<APPGROUP> &groups);
    void downloadIconFiles(const QStringList &urls, const QStringList &files,
                           const QStringList &names);
    void gotoCustomTypePage(int code);
    void selectCustomNavButton(int code);
    void removeCustomButton(int index);
    QString userDataFile(const QString &name) const;

    // background
    void checkVersionAtStart();
    void onVersionLogFinished(const VERSIONLOG &log);
    void onResultNotice(const QString &sName, bool isInstall, bool bSuccess);
    void onErrorFixBroken();
    void onFixupFinished();
    void onDisplayNotificationsChanged(const QString &key);
    void onGenShortcutChanged(bool nv);

    Http_conn conn;
    Ui_Widget *ui;
    int availableWidth = -1;
    int availableHeight = -1;
    // Built when the menu button is first pressed, with nothing of it shown
    // at start.
    PopSetteingMenu *settingsMenu = nullptr;
    // Built on first use: it creates the task manager, which must wait for
    // the first paint.
    std::unique_ptr<TaskManagerForm> taskWindow;
    SwHotAppW *hotPage = nullptr;
    SwAllAppW *allAppPage = nullptr;
    SwDriverW *driverPage = nullptr;
    SwMyAppW *myAppPage = nullptr;
    SwAppDetailW *detailPage = nullptr;
    SwAppTypeAllW *groupPage = nullptr;
    QList<QWidget *> backHistory;
    swSearchResult *searchPage = nullptr;
    SwOfflineW *offlinePage = nullptr;
    QTimer *refreshThrottle = nullptr;
    TaskManager *taskManager = nullptr;
    NetworkChecker *networkChecker = nullptr;
    BrokenFixer *brokenFixer = nullptr;
    NotifyManager notifyManager;
    QTimer startupCheckTimer;
    bool offline = false;
    int currentPageCode = PageHot;
    int hotIndex = -1;
    int allAppIndex = -1;
    int driverIndex = -1;
    int myAppIndex = -1;
    int searchIndex = -1;
    int offlineIndex = -1;
    QVector<IconWithPushButtonForm *> customButtons;
    QVector<QSpacerItem *> customSpacers;
    int pendingGroupRow = -1;
    bool groupListOk = true;
    bool groupListReceived = false; // the group list has arrived once
    bool reconnecting = false;      // set while a reconnect is handled
    bool displayNotifications = true;
    DesktopSettings *desktopSettings = nullptr;
    // Prepares the first server request and the desktop setting; joined
    // with the window.
    std::unique_ptr<WarmUpThread> warmUp;
    bool backgroundStarted = false;
    QRect ownRect;
    QRect screenArea;
    // A repair started here runs until the fixer reports its end.
    bool repairInProgress = false;
    CustomIconDownloader *iconDownloader = nullptr;
    bool firstPaintSeen = false;
    bool startedAfterFirstPaint = false;
};
