/*
 * Shows the task's details on a push button by laying a TaskManagerListItemInfoForm over it and
 * passing every update straight on to that form.
 */
#include "client/pages/taskwindow/cusbuttonfortaskiteminfo.h"

#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"

#include <QHBoxLayout>

CusButtonForTaskItemInfo::CusButtonForTaskItemInfo(QWidget *parent)
    : CusPushButton(parent)
    , m_face(new TaskManagerListItemInfoForm(this))
{
    auto *layout = new QHBoxLayout(this);
    // Without margins the form fills the button's whole area.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_face);
}

void CusButtonForTaskItemInfo::setInfo(const QString &icon, const QString &name,
                                       const QString &size)
{
    m_face->setInfo(icon, name, size);
}

void CusButtonForTaskItemInfo::showPaused()
{
    m_face->showPaused();
}

void CusButtonForTaskItemInfo::setSpeed(qulonglong cps, bool show)
{
    m_face->setSpeed(cps, show);
}
