#pragma once

#include "client/widgets/cuspushbutton.h"

class TaskManagerListItemInfoForm;

// The flat button on the left of a task row, whose face is the app's icon,
// name, size and speed.
class CusButtonForTaskItemInfo : public CusPushButton
{
    Q_OBJECT
public:
    explicit CusButtonForTaskItemInfo(QWidget *parent = nullptr);

    void setInfo(const QString &icon, const QString &name, const QString &size);
    void setSpeed(qulonglong cps, bool show);
    void showPaused();

    TaskManagerListItemInfoForm *face() const { return m_face; }

private:
    TaskManagerListItemInfoForm *m_face;
};
