#pragma once

#include "client/database/drivermodel.h"
#include "client/package/appinfo.h"

#include <QPointer>
#include <QWidget>

class CusHotAppInfo;
class CusPushButton;
class ElidedLabel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class SwMyAppW;
class TaskManager;

// One installed driver on the my-apps page (780x59): the twin of the
// application row without an open action, a detail page or a size column.
// It follows every report of its own package's task with one busy label.
class SwMyDrvUpdate : public QWidget
{
    Q_OBJECT
public:
    SwMyDrvUpdate(SwMyAppW *owner, QWidget *parent = nullptr);
    ~SwMyDrvUpdate() override;

    void setData(const DriverModel &record, int rowMode);
    void setIgnoreButtonStyle();
    void fillAppInfo(AppInfo &info) const;
    void setBusyStatus(bool updating);

    void quietRemove();
    void quietUpdate();
    bool isChecked() const;

    const DriverModel &record() const { return model; }
    int rowMode() const { return mode; }

Q_SIGNALS:
    void sigVersionIgnoreFinished();
    void sigGoToDetailPage(QString pkgName);
    void checkStateChanged(bool checked, QString name, AppInfo appInfo);
    void enableCheckChanged(bool enabled);

public Q_SLOTS:
    void on_ignore_pushButton_clicked(bool quiet = false);
    void on_drvAction_pushButton_clicked();
    void on_SerialDrvCheckBox_checkBox_clicked(bool checked);

private:
    void buildForm();
    void onCheckChanged(int state);
    void uninstall(bool quiet);
    void ignoreVersion();

    QPointer<SwMyAppW> owner;
    DriverModel model;
    TaskManager *taskManager;
    int mode = 0;

    QCheckBox *SerialDrvCheckBox_checkBox = nullptr;
    CusHotAppInfo *SerialDrvDetail_pushButton = nullptr;
    ElidedLabel *drvPackage_lable = nullptr;
    QLabel *installTim_lable = nullptr;
    QWidget *drv_state_widget = nullptr;
    QSpacerItem *actionSpacer = nullptr;
    CusPushButton *ignore_pushButton = nullptr;
    CusPushButton *drvAction_pushButton = nullptr;
    QPointer<QLabel> busy;
};
