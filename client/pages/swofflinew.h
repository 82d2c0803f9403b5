#pragma once

#include "client/widgets/swrootw.h"

// Shown in place of a page that needs the server while the network is down; a stand-in.
class SwOfflineW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwOfflineW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;

signals:
    // The user asked to try again.
    void refreshPage();
};
