#pragma once

#include "client/database/softwaremodel.h"
#include "client/package/appinfo.h"

#include <QPointer>
#include <QWidget>

class CusHotAppInfo;
class CusPushButton;
class ElidedLabel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class SwMyAppW;
class TaskManager;

// One installed application on the my-apps page (780x59). Row mode 0 lists
// it as installed (uninstall, and open unless there is nothing to open),
// row mode 1 as upgradable (ignore this version, update). The row starts its
// own tasks and shows "更新中..." or "卸载中..." until the page reloads; its
// check box feeds the page's selection. Every button handler holds the
// page's list lock for reading, dialogs included.
class SwMyAppUpdate : public QWidget
{
    Q_OBJECT
public:
    SwMyAppUpdate(SwMyAppW *owner, QWidget *parent = nullptr);
    ~SwMyAppUpdate() override;

    void setAppInfo(const SoftwareModel &record, int rowMode);
    void setIgnoreButtonStyle();
    void fillAppInfo(AppInfo &info) const;
    void setState(bool updating);

    void quietRemove();
    void quietUpdate();
    bool isChecked() const;

    const SoftwareModel &record() const { return model; }
    int rowMode() const { return mode; }

Q_SIGNALS:
    void checkStateChanged(bool checked, QString name, AppInfo appInfo);
    void sigVersionIgnoreFinished();
    void sigGoToDetailPage(QString pkgName);
    void enableCheckChanged(bool enabled);

public Q_SLOTS:
    void on_ignore_pushButton_clicked(bool quiet = false);
    void on_appAction_pushButton_clicked();
    void on_SerialAppDetail_pushButton_2_clicked();
    void checkSerialAppCheckBox(bool checked);

private:
    void buildForm();
    void onCheckChanged(int state);
    void showInstalledActions();
    void uninstall(bool quiet);
    void ignoreVersion();
    void clearActionArea();

    QPointer<SwMyAppW> owner;
    SoftwareModel model;
    TaskManager *taskManager;
    int mode = 0;

    QCheckBox *SerialAppCheckBox_checkBox_2 = nullptr;
    CusHotAppInfo *SerialAppDetail_pushButton_2 = nullptr;
    QLabel *appSize_lable = nullptr;
    ElidedLabel *version_lable = nullptr;
    ElidedLabel *installTim_lable = nullptr;
    QWidget *app_state_widget = nullptr;
    QHBoxLayout *stateLayout = nullptr;
    CusPushButton *ignore_pushButton = nullptr;
    CusPushButton *appAction_pushButton = nullptr;
    QPointer<QLabel> installedLabel;
    QPointer<QLabel> busy;
};
