/*
 * Records refreshes and group loads in dynamic properties and shows the latest of them as text.
 */
#include "client/pages/swapptypeallw.h"

#include "client/pages/pageplaceholder.h"

SwAppTypeAllW::SwAppTypeAllW(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
}

void SwAppTypeAllW::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}

void SwAppTypeAllW::loadGroup(QString id, QString name, QString image)
{
    setProperty("lastGroup", QStringList{id, name, image});
    // The property does not exist before the first load; its invalid value reads as 0, so the
    // count starts at 1.
    setProperty("loadCount", property("loadCount").toInt() + 1);
    PagePlaceholder::show(this, QStringLiteral("loadGroup(\"%1\", \"%2\")").arg(id, name));
}

void SwAppTypeAllW::onGroupQueryAllList(QString type, QString groupName, QString groupImage)
{
    loadGroup(type, groupName, groupImage);
}
