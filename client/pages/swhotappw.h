#pragma once

#include "client/widgets/swrootw.h"

// The home page; a stand-in that shows its refresh arguments.
class SwHotAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwHotAppW(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;
    // True once a carousel picture has loaded; the stand-in has none.
    bool hasCarouselImages() const { return false; }

signals:
    void sigGoToAppDetailPage(QString id);
    void sigGoToAppTypeAllPage(QString grouId, QString groupName, QString groupImage);
    void sigGoToAllAppPage();
};
