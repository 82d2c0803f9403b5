#pragma once

#include "client/widgets/swrootw.h"

class CusPushButton;
class QLabel;

// Shown in place of a page that needs the server while the network is down:
// a picture, the failure text and "刷新". It loads nothing; a click of
// "刷新" only tells the main window to try the page the user was on again.
class SwOfflineW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwOfflineW(QWidget *parent = nullptr);
    // Nothing to load: the page has no content of its own.
    void refresh(const QString &arg) override;

signals:
    // The user pressed "刷新" (once per click).
    void refreshPage();

private:
    QLabel *imageLabel;
    QLabel *textLabel;
    CusPushButton *refreshButton;
};
