#pragma once

#include "client/widgets/cuspushbutton.h"

#include <QString>

class ElidedLabel;
class QLabel;
class WebImage;

// The inside of a picture tile (248x232): a 248x135 picture from the store
// server, a title and a one-line summary. Only http and https pictures are
// fetched; a failed or slow download (5 s), or a body that is no picture,
// shows the default picture.
class PublicIconWithDetailPushButton : public CusPushButton
{
    Q_OBJECT
public:
    explicit PublicIconWithDetailPushButton(QWidget *parent = nullptr);

    void setInfo(const QString &imageUrl, const QString &title, const QString &summary);

private:
    void showPicture(const QByteArray &bytes);
    void showDefault();

    QLabel *pictureLabel;
    ElidedLabel *titleLabel;
    ElidedLabel *summaryLabel;
    WebImage *webImage = nullptr;
};
