#pragma once

#include "client/widgets/swrootw.h"

// The app detail page; refresh(id) shows the app. A stand-in.
class SwAppDetailW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAppDetailW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;
};
