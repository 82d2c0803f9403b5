#pragma once

#include "client/package/appinfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class CusHotAppInfo;
class CusPushButton;
class ElidedLabel;
class QLabel;
#include "client/widgets/ringprocessbutton.h"
class TaskFollower;

// One row of the search results, an app or a driver: the clickable icon,
// name and summary, the category, the size, the star row and an action area
// that follows the package's task like the app card's. The area reuses its
// "install_pushButton" for "安装" and "打开"; the ring, delete button and
// labels of an earlier face are deleted once the event loop has them (they
// may be the sender of the click being handled). Drivers never offer "打开".
class swSearchResultAppDetail : public QWidget
{
    Q_OBJECT
public:
    explicit swSearchResultAppDetail(QWidget *parent = nullptr);
    ~swSearchResultAppDetail() override;

    // Fills the row once and reads the package's task state. A package name
    // that is no valid package name shows "安装" that does nothing.
    void setInfo(const QString &name, const QString &summary, int size, const QString &categoryText,
                 int star, const QString &pkgName, const QString &iconPath, const QString &id,
                 bool isDriver, int method, int isException, const QString &exceptionDesc);
    // Builds the action area's face (AppDisplayState); above 4 nothing.
    void setState(int state, bool waiting, bool paused, int progress, int method);

    const AppInfo &info() const { return appInfo; }
    bool isDriverRow() const { return isDriver; }
    int shownState() const { return currentState; }
    RingProcessButton *ringButton() const { return ring; }
    CusPushButton *installButton() const { return install_pushButton; }
    QWidget *stateArea() const { return app_state_widget; }

Q_SIGNALS:
    void sigAppClicked(QString id);

public Q_SLOTS:
    void on_install_pushButton_clicked();
    void on_resultAppDetail_pushButton_clicked();

private:
    void buildForm();
    void clearStateArea();
    void addStateLabel(const QString &text);
    void addDownloadControls(bool paused, int progress);
    void onTaskChanged(int state, int progress);
    void onRingClicked();
    void onDeleteClicked();
    bool hasValidPackage() const;

    int currentState = -1;
    bool paused = false;
    bool isDriver = false;
    AppInfo appInfo;
    TaskFollower *follower;
    QPointer<RingProcessButton> ring;

    CusHotAppInfo *resultAppDetail_pushButton = nullptr;
    ElidedLabel *cate_lable = nullptr;
    QLabel *appSize_lable = nullptr;
    QWidget *star_widget = nullptr;
    QWidget *app_state_widget = nullptr;
    CusPushButton *install_pushButton = nullptr;
};
