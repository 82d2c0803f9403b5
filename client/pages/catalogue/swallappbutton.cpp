/*
 * Turns a category record into a button whose clicks report the category's title and id;
 * requestFirstPage() works apart from clicks.
 */
#include "client/pages/catalogue/swallappbutton.h"

#include <QDebug>

swAllAppButton::swAllAppButton(const APPCATEGORY &category)
    : CusPushButton(nullptr)
    , createdTime(category.createdTime)
    , entitle(category.entitle)
    , id(category.id)
    , modifiedTime(category.modifiedTime)
    , path(category.path)
    , softwareID(category.softwareID)
    , title(category.title)
{
    // A single '&' would turn into a keyboard accelerator and vanish.
    setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The signal passes references to the button's own members, so a receiver that changes its
    // arguments changes the button.
    connect(this, &QPushButton::clicked, this, [this] { emit sigSendButtonInfo(title, id); },
            Qt::DirectConnection);
}

void swAllAppButton::requestFirstPage()
{
    qDebug() << "clicked";
    queryPageListByID query;
    query.categoryId = id;
    query.pageNo = 1;
    query.pageSize = 10;
    conn.httpQueryPageListsByCategoryID(query);
}
