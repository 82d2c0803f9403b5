#pragma once

#include "client/widgets/swrootw.h"

// The all-apps page; a stand-in that shows its refresh arguments.
class SwAllAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAllAppW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;

signals:
    void sigGoToAppDetailPage(QString id);
    // Emitted by the main window to make the page reload.
    void sigRefeshInterFace();
};
