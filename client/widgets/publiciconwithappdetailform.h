#pragma once

#include <QString>
#include <QWidget>

class PublicIconWithDetailPushButton;

// A picture tile of the home page (248x232). A click asks for the detail
// page of the app behind it, also before its picture arrived; a tile without
// an app id asks for nothing.
class PublicIconWithAppDetailForm : public QWidget
{
    Q_OBJECT
public:
    explicit PublicIconWithAppDetailForm(QWidget *parent = nullptr);

    void setInfo(const QString &imageUrl, const QString &title, const QString &summary, const QString &id);

Q_SIGNALS:
    void sigGoToAppDetailPage(QString id);

private Q_SLOTS:
    void on_pubInfo_pushButton_clicked();

private:
    PublicIconWithDetailPushButton *button;
    QString id;
};
