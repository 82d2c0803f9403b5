/*
 * Records refreshes as placeholder text above an empty scroll area.
 */
#include "client/pages/swhotappw.h"

#include "client/pages/pageplaceholder.h"

#include <QScrollArea>

SwHotAppW::SwHotAppW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    // PagePlaceholder::init created this layout, so it has to run first.
    layout()->addWidget(scroll);
}

void SwHotAppW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
