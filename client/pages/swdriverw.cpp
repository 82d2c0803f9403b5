/*
 * Records each refresh through PagePlaceholder; sigRefeshInterFace leads to the same place with an
 * empty argument.
 */
#include "client/pages/swdriverw.h"

#include "client/pages/pageplaceholder.h"

SwDriverW::SwDriverW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
    connect(this, &SwDriverW::sigRefeshInterFace, this, [this] { refresh(QString()); });
}

void SwDriverW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
