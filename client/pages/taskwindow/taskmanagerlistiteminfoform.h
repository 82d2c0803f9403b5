#pragma once

#include <QWidget>

namespace Ui {
class TaskManagerListItemInfoForm;
}
class WebImage;

// The face of a task row's info button: the app's icon, its name, and its
// size followed by the download speed while it downloads.
class TaskManagerListItemInfoForm : public QWidget
{
    Q_OBJECT
public:
    explicit TaskManagerListItemInfoForm(QWidget *parent = nullptr);
    ~TaskManagerListItemInfoForm() override;

    // `icon` is a local file, a resource path or a web address (http or
    // https, fetched); the default icon shows until the picture is decoded
    // off this thread. `size` is the byte
    // count as decimal text.
    void setInfo(const QString &icon, const QString &name, const QString &size);
    void setSpeed(qulonglong cps, bool show);
    // A paused download shows "已暂停" where its speed stood.
    void showPaused();

    QString nameText() const;
    QString sizeText() const;

private:
    void showIcon(const QPixmap &picture);
    void loadIcon(const QString &icon);
    void fetchIcon(const QString &url, quint64 load);
    void showDecoded(quint64 load, const QImage &icon);

    Ui::TaskManagerListItemInfoForm *ui;
    WebImage *m_webImage = nullptr;
    QString m_iconSource; // the icon last asked for
    quint64 m_iconLoads = 0; // counts the icons asked for; late pictures of earlier ones are dropped
};
