#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal message boxes (CusQDialog) a test provokes: records the
// texts of each box that shows, then accepts or rejects it.
class DialogWatcher : public QObject
{
    Q_OBJECT
public:
    explicit DialogWatcher(bool accept = true, QObject *parent = nullptr);

    void setAccept(bool accept) { m_accept = accept; }
    // One entry per box: its label texts joined by "|".
    QStringList seen;
    bool sawText(const QString &text) const;
    // Runs when a box is seen, before it is answered.
    std::function<void(QWidget *box)> onBox;

private:
    void poll();

    QTimer m_timer;
    bool m_accept;
};
