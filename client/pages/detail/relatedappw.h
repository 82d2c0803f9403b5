#pragma once

#include <QString>
#include <QWidget>

class WebImage;

namespace Ui {
class relatedAppW;
}

// A small card of an app related to the one shown on the detail page: icon,
// name, one-line summary and a "详情" button that asks for that app.
class relatedAppW : public QWidget
{
    Q_OBJECT
public:
    explicit relatedAppW(QWidget *parent = nullptr);
    ~relatedAppW() override;

    // A web icon is fetched only from an http or https address; the default
    // icon shows until a fetched or cached icon is decoded.
    void setData(const QString &iconPath, const QString &name, const QString &summary,
                 const QString &appId);
    void hideSplitLine();

signals:
    void switchToAppDetailPage(QString id);

public slots:
    void on_pushButton_clicked();

private:
    void showIcon(const QPixmap &pixmap);
    void showDecoded(const QImage &icon);

    Ui::relatedAppW *ui;
    QString appId;
    WebImage *webImage;
};
