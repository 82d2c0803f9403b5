#pragma once

#include <QLineEdit>
#include <QStringList>

// The title bar's search box. This stand-in keeps the history it is given
// and the just-completed flag but offers no suggestions.
class CompleteLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CompleteLineEdit(QWidget *parent = nullptr);

    // Replaces the stored history list.
    void setHistory(const QStringList &history);
    QStringList history() const { return m_history; }
    // Set right after a completion so the suggestions stay closed.
    void setCompleting(bool completing) { m_completing = completing; }
    bool isCompleting() const { return m_completing; }

signals:
    // A suggestion or a history entry was chosen.
    void sigGotoSearch(QString text);

private:
    QStringList m_history;
    bool m_completing = false;
};
