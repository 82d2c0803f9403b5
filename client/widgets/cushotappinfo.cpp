/*
 * Covers a push button with an info form that is refitted to the button's full area on each resize
 * and receives the icon path and texts unchanged.
 */
#include "client/widgets/cushotappinfo.h"

#include "client/widgets/hotdetailinfoform.h"


CusHotAppInfo::CusHotAppInfo(QWidget *parent)
    : CusPushButton(parent)
    , form(new HotDetailInfoForm(this))
{
}

void CusHotAppInfo::resizeEvent(QResizeEvent *event)
{
    form->setGeometry(rect());
    CusPushButton::resizeEvent(event);
}

void CusHotAppInfo::setInfo(const QString &iconPath, const QString &name, const QString &summary)
{
    form->setInfo(iconPath, name, summary);
}

void CusHotAppInfo::setHandCursorDisabled(bool disabled)
{
    setHandCursorEnabled(!disabled);
}
