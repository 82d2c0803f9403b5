#pragma once

#include <QWidget>

// The task window, a top-level window of its own; a stand-in that only
// announces its closing.
class TaskManagerForm : public QWidget
{
    Q_OBJECT
public:
    explicit TaskManagerForm(QWidget *parent = nullptr);

signals:
    void taskManagerFormClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
};
