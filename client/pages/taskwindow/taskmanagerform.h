#pragma once

#include "client/package/taskinfo.h"

#include <QList>
#include <QReadWriteLock>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace Ui {
class TaskManagerForm;
}
class QLabel;
class QLayout;
class QVBoxLayout;

class RowCarrier;
class TaskListForm;
class TaskManager;

// The task window: a frameless popup beside the navigation column that
// lists every task of the task manager, running ones and finished ones in
// two tabs, one TaskListForm per task, with one button that pauses or
// resumes all downloads. A click outside closes it. The main window holds
// one for the whole run, without a parent.
//
// A rebuild of a tab reuses its rows (a task keeps its row) and deletes the
// rows left over, together, once control is back in the event loop; the tab
// not shown keeps its rows for its next showing. Row handlers may open
// modal dialogs whose event loops deliver further task reports, so the rows
// are guarded by the list lock: handlers hold it for reading, and a rebuild
// a row asks for only tries it for writing and, when that fails, tries again
// 200 ms later; one the window asks for (a tab shown) leaves the old rows to
// their handlers and builds new ones. The lock is never waited for, which is what makes a second read lock on
// the same thread (handler, then a synchronous report) safe.
class TaskManagerForm : public QWidget
{
    Q_OBJECT
public:
    explicit TaskManagerForm(QWidget *parent = nullptr);
    ~TaskManagerForm() override;

    QReadWriteLock *listLock() { return &m_listLock; }
    bool isFinishedTabShown() const { return m_finishedTab; }

signals:
    void taskManagerFormClosed();

public slots:
    void showTab(bool finished);
    void refreshLater();
    void onDataChanged(const QString &pkgName, int state, int progress, qulonglong cps);
    void changeAllPausePushButton();

private slots:
    void on_task_manager_close_pushButton_clicked();
    void on_loading_pushButton_2_clicked();
    void on_finished_pushButton_2_clicked();
    void on_all_pause_pushButton_2_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild(bool finished, bool reuseRows);
    void showTasks(const QList<TaskInfo> &list, bool finished, bool reuseRows, RowCarrier *carrier);
    QList<TaskListForm *> rowsIn(QLayout *layout) const;
    QList<TaskListForm *> rowsFor(const QList<TaskInfo> &list, bool finished,
                                  const QList<TaskListForm *> &present);
    QWidget *tabContainer(bool finished) const;
    TaskListForm *newRow(bool finished);
    void layOutRows(QVBoxLayout *layout, const QList<TaskListForm *> &rows);
    void buildEmptyState(QVBoxLayout *layout, bool finished);
    void takeTaskRows(QLayout *layout, RowCarrier *carrier, const QSet<TaskListForm *> &kept);
    void keepEmptyState(QWidget *w);
    void retireRow(QWidget *w, RowCarrier *carrier);
    void resumeOrPauseAll(bool pause);

    Ui::TaskManagerForm *ui;
    QVBoxLayout *m_runningLayout;
    QVBoxLayout *m_finishedLayout;
    TaskManager *m_taskManager;
    QLabel *m_emptyPicture;
    QLabel *m_emptyText;
    QReadWriteLock m_listLock;
    // One pending retry of a rebuild, however many were asked for meanwhile.
    QTimer m_retryTimer;
    bool m_finishedTab = false;
    bool m_allPaused = false;
    int m_runningCount = -1;
};
