/*
 * Records each refresh through PagePlaceholder and turns sigRefeshInterFace into a refresh with an
 * empty argument.
 */
#include "client/pages/swallappw.h"

#include "client/pages/pageplaceholder.h"

SwAllAppW::SwAllAppW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
    connect(this, &SwAllAppW::sigRefeshInterFace, this, [this] { refresh(QString()); });
}

void SwAllAppW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}
