#pragma once

#include "client/server/httpconn.h"
#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"

#include <QVector>

class QScrollArea;
class QWidget;

// A page of every app group, one box per group with up to six of its apps
// and a link to the group page. Complete, but nothing opens it yet.
// It loads through a REST client of its own, so the base's retry never
// runs for it.
class SwSerialAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwSerialAppW(QWidget *parent = nullptr);
    ~SwSerialAppW() override;

    // Drops the old boxes and asks for the group list; the argument is
    // not used.
    void refresh(const QString &arg) override;

    QWidget *boxArea() const { return box_widget; }

Q_SIGNALS:
    void sigGoToAppDetailPage(QString id);
    void sigGoToAppTypeAllPage(QString groupId, QString groupName, QString groupImage);

public Q_SLOTS:
    void onDealWithGroupList(QVector<APPGROUP> &groups);
    void onDealWithSeriesALLList(QVector<APPDETAILS> &apps);
    void goToAppDetailPage(QString id);
    void goToAppTypeAllPage(QString groupId, QString groupName, QString groupImage);

private:
    void buildForm();
    QLayout *cardLayout(const QVector<APPDETAILS> &apps);

    Http_conn serialConn;
    QVector<APPGROUP> groupList;
    QScrollArea *serial_pagescrollArea = nullptr;
    QWidget *box_widget = nullptr;
};
