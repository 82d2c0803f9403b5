#pragma once

#include "client/package/appinfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class CusHotAppInfo;
class CusPushButton;
class QFrame;
class QHBoxLayout;
#include "client/widgets/ringprocessbutton.h"
class TaskFollower;

// One row of the driver page (780x59): icon, name and summary (not
// clickable: drivers have no detail page), the star row and a state area
// that installs the driver or shows its task. Installed drivers show
// "已安装"; updating and removing belong to the my-apps page.
class DriverForm : public QWidget
{
    Q_OBJECT
public:
    explicit DriverForm(QWidget *parent = nullptr);
    ~DriverForm() override;

    void setInfo(const QString &iconPath, const QString &name, const QString &summary, int star, int status,
                 int size, const QString &pkgName, const QString &id);
    void setState(int state, bool waiting, bool paused, int progress);
    void hideSplitLine();

    const AppInfo &info() const { return appInfo; }
    int shownState() const { return currentState; }
    RingProcessButton *ringButton() const { return ring; }
    CusPushButton *actionButton() const { return drvAction_pushButton; }
    QWidget *stateArea() const { return drv_state_widget; }
    CusHotAppInfo *detailButton() const { return driverDetail_pushButton; }

public Q_SLOTS:
    void on_drvAction_pushButton_clicked();

private:
    void buildForm();
    void clearStateArea();
    void addStateLabel(const QString &text);
    void addDownloadControls(bool paused, int progress);
    void onRingClicked();
    void onDeleteClicked();

    AppInfo appInfo;
    int currentState = -1;
    bool paused = false;
    TaskFollower *follower;
    CusHotAppInfo *driverDetail_pushButton = nullptr;
    QWidget *drvStar_widget = nullptr;
    QWidget *drv_state_widget = nullptr;
    CusPushButton *drvAction_pushButton = nullptr;
    QFrame *spiter_line = nullptr;
    QPointer<RingProcessButton> ring;
};
