#include "client/widgets/cushotappinfo.h"

#include "client/widgets/hotdetailinfoform.h"

#include <QHBoxLayout>

CusHotAppInfo::CusHotAppInfo(QWidget *parent)
    : CusPushButton(parent)
    , form(new HotDetailInfoForm(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
}

void CusHotAppInfo::setInfo(const QString &iconPath, const QString &name, const QString &summary)
{
    form->setInfo(iconPath, name, summary);
}

void CusHotAppInfo::setHandCursorDisabled(bool disabled)
{
    setHandCursorEnabled(!disabled);
}
