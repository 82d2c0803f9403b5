#pragma once

#include "client/package/appinfo.h"

#include <QString>
#include <QWidget>

class AppActionArea;
class CusHotAppInfo;
class QCheckBox;
class SplitLine;
class SwAppTypeAllW;

// The app card of the group page (380x59): a check box in front of the app's
// icon, name and summary, the star row and the action area of the ordinary
// app card. The box marks the app for the page's one-key install and is
// enabled exactly while the app is not installed and has no running task; a
// box that gets disabled is unchecked first. While it is filled the card
// asks its page whether the app was checked before the page rebuilt its
// grid, and restores the box.
class SerialAppWithCheckBoxForm : public QWidget
{
    Q_OBJECT
public:
    // `page` keeps the selection; it is not the card's Qt parent.
    explicit SerialAppWithCheckBoxForm(SwAppTypeAllW *page, QWidget *parent = nullptr);
    ~SerialAppWithCheckBoxForm() override;

    void setInfo(const QString &iconPath, const QString &title, const QString &summary, int star, int status,
                 int size, const QString &packageName, const QString &id, int method, int isException,
                 const QString &exceptionDesc);
    void setState(int state, bool waiting, bool paused, int progress, int method);
    // Hands the app to the task manager: no apt-update or notice check here,
    // the page does both for all checked cards at once.
    void installApp();
    bool isChecked() const;
    bool isCheckEnabled() const;
    void hideSplitLine();

    QString appId() const { return id; }
    const AppInfo &appInfo() const;
    AppActionArea *actionArea() const { return area; }
    QCheckBox *checkBox() const { return box; }

signals:
    void switchToAppDetailPage(QString id);
    void enableCheckChanged(bool);
    void checkStateChanged(bool state, QString sName);

public slots:
    // Follows the page's select-all; a disabled box stays as it is.
    void setAllChecked(bool checked);
    void on_SerialAppDetail_pushButton_clicked();

private:
    void applyCheckRule(int state);
    void setCheckEnabled(bool enabled);

    SwAppTypeAllW *page;
    QString id;
    QString name; // the key of the page's selection
    QCheckBox *box;
    CusHotAppInfo *detailButton;
    QWidget *starWidget;
    AppActionArea *area;
    SplitLine *splitLine;
};
