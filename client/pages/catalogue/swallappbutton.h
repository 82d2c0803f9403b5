#pragma once

#include "client/server/httpconn.h"
#include "client/server/serverrecords.h"
#include "client/widgets/cuspushbutton.h"

#include <QString>

// One category of the all-apps page's category bar. Shows the category's
// title (always as plain text) and reports its title and id on every click.
class swAllAppButton : public CusPushButton
{
    Q_OBJECT
public:
    explicit swAllAppButton(const APPCATEGORY &category);

    QString categoryId() const { return id; }
    QString categoryTitle() const { return title; }

    // Logs the click and asks the button's own REST client for the first
    // ten apps of its category, unsorted. The page does its own requests.
    void requestFirstPage();

Q_SIGNALS:
    void sigSendButtonInfo(QString &sortName, QString &categoryID);

private:
    Http_conn conn;
    int createdTime;
    QString entitle;
    QString id;
    int modifiedTime;
    QString path;
    int softwareID;
    QString title;
};
