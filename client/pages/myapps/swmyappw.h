#pragma once

#include "client/package/appinfo.h"
#include "client/package/removalplan.h"
#include "client/widgets/swrootw.h"

#include <QMap>
#include <QReadWriteLock>
#include <QString>

class CusPushButton;
class PageInfoWidget;
class QCheckBox;
class QLabel;
class QResizeEvent;
class QScrollArea;
class QStackedWidget;
class TaskManager;

// "My apps": what is installed and what can be updated, for applications and
// for drivers, page by page from the local installed tables. Rows do the
// per-item actions; the page loads, pages, keeps the selection (keyed by
// package name, across pages and until a reload clears it) and runs the
// batch uninstall or update.
//
// Rows open modal dialogs, during which task changes, ignore replies and
// timers may ask for a reload. listLock keeps rows alive meanwhile: row
// handlers and batch actions hold its read side; a reload only ever tries
// its write side and, when that fails, tries again after 200 ms with the
// same argument. Rows are deleted only by a reload holding the write side.
class SwMyAppW : public SwRootW
{
    Q_OBJECT
public:
    enum Mode { InstalledApps = 0, AppUpdates = 1, InstalledDrivers = 2, DriverUpdates = 3 };

    explicit SwMyAppW(QWidget *parent = nullptr);
    ~SwMyAppW() override;

    // "1" keeps the selection (paging); anything else clears it. The first
    // call shows the apps tab, installed mode, page 1.
    void refresh(const QString &arg) override;

    // For the rows.
    void lockForRead();
    void unlock();
    bool isItemChecked(const QString &pkgName);

    // Read-only views for the window and the tests.
    Mode currentMode() const { return mode; }
    int currentPageValue() const { return currentPage; }
    int pageSizeValue() const { return pageSize; }
    QList<AppInfo> selection();
    // True from a reload until its page is shown.
    bool isLoading() const { return loading; }
    // How many reloads were asked for so far, those put off included.
    quint64 reloadsAsked() const { return loadSerial; }

Q_SIGNALS:
    void sigGoToAppDetailPage(QString id);
    void sigAllCheckBoxClicked(bool checked);
    void sigAllDrvCheckBoxClicked(bool checked);

public Q_SLOTS:
    void on_appcate_pushButton_clicked();
    void on_drivercate_pushButton_clicked();
    void on_install_pushButton_clicked();
    void on_update_pushButton_clicked();
    void on_processAllApp_pushButton_clicked();
    void dealSigVersionIgnoreFinished();
    void dealSigGoToDetailPage(QString pkgName);
    void on_checkBox_clicked(bool checked);
    void itemCheckStateChanged(bool bchecked, QString name, AppInfo appInfo);
    void itemEnableCheckChanged(bool benable);
    void on_installDrv_pushButton_clicked();
    void on_updateDrv_pushButton_clicked();
    void on_checkBoxAllDrv_clicked(bool checked);
    void on_processAllDrv_pushButton_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Tab;

    void buildForm();
    void buildTab(Tab &tab, QWidget *page, bool drivers);
    void connectSlots();
    Tab &currentTab();
    bool driversShown() const { return mode >= InstalledDrivers; }

    bool tryLockForWrite();
    void unlockWrite();
    void reloadLocked(const QString &arg);
    void resetSelection();
    void updateSelection(const QString &pkgName, const AppInfo &info, bool checked);
    void selectMode(Mode newMode);
    void runBatch(bool drivers);
    void startBatch(const QList<AppInfo> &chosen, const QList<RemovalPlan> &plans);
    static QList<AppInfo> asTargets(QList<AppInfo> chosen, const QList<RemovalPlan> &plans);

    struct PageRead;
    void loadList();
    static PageRead readPage(PageRead read);
    void showLoaded(quint64 serial, const PageRead &read);
    void fillList(const PageRead &read);
    void addRow(QLayout *rows, const QVariant &record);
    void updateSelectAllBox();

    TaskManager *taskManager;
    QReadWriteLock listLock;
    QReadWriteLock selectionLock;
    int enabledCount = 0;
    int checkedCount = 0;
    int currentPage = 1;
    int pageSize = 7;
    Mode mode = InstalledApps;
    bool firstRefresh = true;
    bool loading = false;
    quint64 loadSerial = 0; // the load whose page may be shown
    QMap<QString, AppInfo> selectedApps;
    QScrollArea *scrollArea = nullptr;

    QStackedWidget *stackedWidget = nullptr;
    CusPushButton *appcate_pushButton = nullptr;
    CusPushButton *drivercate_pushButton = nullptr;
    QLabel *install_version_label = nullptr;
    QLabel *install_time_label = nullptr;

    // The widgets of one tab: apps (stacked page 0) or drivers (page 1).
    struct Tab
    {
        CusPushButton *install = nullptr;
        CusPushButton *update = nullptr;
        QLabel *counter = nullptr;
        CusPushButton *processAll = nullptr;
        QCheckBox *selectAll = nullptr;
        QWidget *list = nullptr;
        QWidget *pagerBar = nullptr;
        PageInfoWidget *pager = nullptr;
    };
    Tab apps;
    Tab drivers;
};
