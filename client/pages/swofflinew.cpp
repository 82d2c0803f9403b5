/*
 * Records refreshes as placeholder text and passes each click of its button on as refreshPage.
 */
#include "client/pages/swofflinew.h"

#include "client/pages/pageplaceholder.h"

#include <QPushButton>

SwOfflineW::SwOfflineW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
    auto *retry = new QPushButton(QStringLiteral("刷新"), this);
    retry->setObjectName(QStringLiteral("buttonRefresh"));
    // The layout exists only after PagePlaceholder::init has run.
    layout()->addWidget(retry);
    connect(retry, &QPushButton::clicked, this, &SwOfflineW::refreshPage);
}

void SwOfflineW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
