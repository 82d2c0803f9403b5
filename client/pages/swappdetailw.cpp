/*
 * Shows the argument of the latest refresh as placeholder text, without looking up an app.
 */
#include "client/pages/swappdetailw.h"

#include "client/pages/pageplaceholder.h"

SwAppDetailW::SwAppDetailW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
}

void SwAppDetailW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
