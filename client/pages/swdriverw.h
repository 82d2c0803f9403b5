#pragma once

#include "client/widgets/swrootw.h"

// The driver page; a stand-in that shows its refresh arguments.
class SwDriverW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwDriverW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;

signals:
    // Emitted by the main window to make the page reload.
    void sigRefeshInterFace();
};
