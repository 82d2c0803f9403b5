/*
 * Wraps one picture button in a fixed-size widget and turns its click into a request for an app's
 * page. setInfo() hands picture and texts to the button but keeps the app id here, where the click
 * handler reads it.
 */
#include "client/widgets/publiciconwithappdetailform.h"

#include "client/widgets/publiciconwithdetailpushbutton.h"

#include <QHBoxLayout>

PublicIconWithAppDetailForm::PublicIconWithAppDetailForm(QWidget *parent)
    : QWidget(parent)
    , button(new PublicIconWithDetailPushButton(this))
{
    setObjectName(QStringLiteral("PublicIconWithAppDetailForm"));
    setFixedSize(248, 232);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    button->setObjectName(QStringLiteral("pubInfo_pushButton"));
    button->setFixedSize(248, 232);
    layout->addWidget(button);
    // Connected by hand: the slot's name also fits QMetaObject::connectSlotsByName(), which would
    // connect it a second time.
    connect(button, &QPushButton::clicked, this, &PublicIconWithAppDetailForm::on_pubInfo_pushButton_clicked);
}

void PublicIconWithAppDetailForm::setInfo(const QString &imageUrl, const QString &title, const QString &summary,
                                          const QString &appId)
{
    button->setInfo(imageUrl, title, summary);
    id = appId;
}

void PublicIconWithAppDetailForm::on_pubInfo_pushButton_clicked()
{
    if (!id.isEmpty())
        emit sigGoToAppDetailPage(id);
}
