#pragma once

#include "client/package/appinfo.h"

#include <QString>
#include <QWidget>

#include <QFrame>

class AppActionArea;
class CusHotAppInfo;

// The 1-pixel #E9E9E9 line under a card.
class SplitLine : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The store's app card (380x59): icon, name and summary on the left (a
// click asks for the detail page), the star row, and the action area whose
// face follows the package's task (see AppActionArea). Pages create it, call
// setInfo() once and lay it out; installing, pausing, resuming, cancelling
// and opening need nothing more from the page.
class HotAppForm : public QWidget
{
    Q_OBJECT
public:
    explicit HotAppForm(QWidget *parent = nullptr);
    ~HotAppForm() override;

    // Pages pass the icon from iconPathOrDefault(localIconPath(pkg), server
    // icon), the summary from firstLine() of the description, and the rest
    // from the server record; no notice is flag 0 and an empty text.
    void setInfo(const QString &iconPath, const QString &name, const QString &summary, int star, int status,
                 int size, const QString &pkgName, const QString &id, int method, int isException,
                 const QString &exceptionDesc);
    void setState(int state, bool waiting, bool paused, int progress, int method);
    void hideSplitLine();

    QString appId() const { return id; }
    const AppInfo &appInfo() const;
    AppActionArea *actionArea() const { return area; }

Q_SIGNALS:
    void switchToAppDetailPage(QString id);

private Q_SLOTS:
    void on_hotAppDetail_pushButton_clicked();

private:
    QString id;
    CusHotAppInfo *detailButton;
    QWidget *starWidget;
    AppActionArea *area;
    SplitLine *splitLine;
};
