#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// One toast: icon, bold title, one-line body and a close button on a white
// rounded panel; fades in, stays displayTime ms, fades out.
class Notify : public QWidget
{
    Q_OBJECT
public:
    explicit Notify(int displayTime, QWidget *parent = nullptr);

    void setIcon(const QString &icon) { m_icon = icon; }
    void setTitle(const QString &title) { m_title = title; }
    void setBody(const QString &body) { m_body = body; }
    // Shows the toast where it stands and starts its fade-in.
    void showArranged();
    void fadeOut();

    QLabel *iconLabel() const { return m_iconLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    QPushButton *closeButton() const { return m_closeButton; }

signals:
    void disappeared();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_displayTime;
    QString m_icon;
    QString m_title;
    QString m_body;
    QLabel *m_background;
    QLabel *m_iconLabel;
    QLabel *m_titleLabel;
    QLabel *m_bodyLabel;
    QPushButton *m_closeButton;
};

// Shows task notices as toasts at the bottom right of the default screen: at
// most five at a time stacked upwards, the rest queued in order.
class NotifyManager : public QObject
{
    Q_OBJECT
public:
    explicit NotifyManager(QObject *parent = nullptr);
    ~NotifyManager() override;

    void notify(const QString &icon, const QString &title, const QString &body);

    // How long each toast stays once it has faded in (5000 ms).
    void setDisplayTime(int ms) { m_displayTime = ms; }

    // Where the toast of slot i (0 at the bottom) stands.
    static QPoint slotPosition(int index);
    QList<Notify *> visibleToasts() const { return m_visible; }
    int queuedCount() const { return m_queue.size(); }

private:
    struct Entry
    {
        QString icon, title, body;
    };
    void showNext();
    void remove(Notify *toast);
    void rearrange();

    QList<Entry> m_queue;
    QList<Notify *> m_visible;
    const int m_maxCount = 5;
    int m_displayTime = 5000;
};
