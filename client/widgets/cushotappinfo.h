#pragma once

#include "client/widgets/cuspushbutton.h"

class HotDetailInfoForm;

// The clickable icon-name-summary block of a card; a click opens the app's
// detail page (the card decides).
class CusHotAppInfo : public CusPushButton
{
    Q_OBJECT
public:
    explicit CusHotAppInfo(QWidget *parent = nullptr);

    void setInfo(const QString &iconPath, const QString &name, const QString &summary);
    void setHandCursorDisabled(bool disabled);
    HotDetailInfoForm *infoForm() const { return form; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    HotDetailInfoForm *form;
};
