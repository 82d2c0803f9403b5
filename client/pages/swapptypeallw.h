#pragma once

#include "client/widgets/swrootw.h"

// The group page shared by the fixed, custom and linked groups; a stand-in.
class SwAppTypeAllW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAppTypeAllW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;
    // Empties the list of checked applications.
    void clearSelection() {}
    // Shows the group and requests its applications.
    void loadGroup(QString id, QString name, QString image);

public slots:
    void onGroupQueryAllList(QString type, QString groupName, QString groupImage);

signals:
    void sigGoToAppDetailPage(QString id);
};
