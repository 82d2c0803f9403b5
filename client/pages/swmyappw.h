#pragma once

#include "client/widgets/swrootw.h"

// The installed-apps page; a stand-in that shows its refresh arguments.
class SwMyAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwMyAppW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;

signals:
    void sigGoToAppDetailPage(QString id);
};
