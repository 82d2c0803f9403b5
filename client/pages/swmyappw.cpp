/*
 * Shows the argument of the latest refresh as placeholder text, listing no apps.
 */
#include "client/pages/swmyappw.h"

#include "client/pages/pageplaceholder.h"

SwMyAppW::SwMyAppW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
}

void SwMyAppW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
