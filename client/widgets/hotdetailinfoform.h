#pragma once

#include <QWidget>

class ElidedLabel;
class QLabel;
class WebImage;

// The icon, name and one-line summary block of a card (230x58). An icon
// given by web address shows the default icon until the download finishes;
// an icon that is neither a web address, a ":/" resource nor a file under
// the picture directory shows the default icon. Icons from outside are
// decoded off this thread, the default icon showing meanwhile. Texts are plain.
class HotDetailInfoForm : public QWidget
{
    Q_OBJECT
public:
    explicit HotDetailInfoForm(QWidget *parent = nullptr);
    ~HotDetailInfoForm() override;

    void setInfo(const QString &iconPath, const QString &name, const QString &summary);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();
    void showIcon(const QPixmap &pixmap);
    void showCachedIcon(const QString &path, const QSize &size);
    void onIconFetched(const QByteArray &bytes);

    QLabel *iconLabel;
    ElidedLabel *nameLabel;
    ElidedLabel *summaryLabel;
    WebImage *webImage;
    QString shownIcon; // the icon asked for last; later pictures of others are dropped
};
