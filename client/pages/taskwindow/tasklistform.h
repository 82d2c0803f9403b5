#pragma once

#include "client/package/appinfo.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace Ui {
class TaskListForm;
}
class QLabel;
class QPushButton;
class TaskManager;
class TaskManagerForm;
class RingProcessButton;

// One task of the task window: the app's icon, name, size and speed, the
// percent or the reason of a failure, and an action area that follows the
// task (ring and delete button while downloading, a busy label while the
// package script works, "打开", "安装" or "重试" when finished). When its task
// leaves the running states the row does not redraw itself; it asks the
// window for a rebuild through stateChaned(); a rebuild may hand the row
// another task through setTaskInfo(). Its handlers hold the window's
// list lock for reading, so no rebuild deletes the row while they run.
class TaskListForm : public QWidget
{
    Q_OBJECT
public:
    TaskListForm(TaskManagerForm *owner, QWidget *parent = nullptr);
    ~TaskListForm() override;

    // The rows' own styles, for a widget that holds rows: set once there
    // rather than on each row.
    static QString rowStyleSheet();

    void setTaskInfo(const QString &icon, const QString &name, const QString &size, int state,
                     const QString &pkgName, int progress, qulonglong cps, int errorCode,
                     int method);
    void setState(int display, int state, bool waiting, bool paused, int progress,
                  qulonglong cps, int method, int errorCode);
    // The cause of the task's failure in words (TaskInfo::errorReason), the
    // tool tip of a failed face's text; call after setTaskInfo().
    void setFailureReason(const QString &words);
    // Pause or resume from the window's all button, which has checked for a
    // running package-list refresh already; acts only on a download.
    void setPausedChecked(bool paused);
    // The fixed widths of a running-tab row.
    void setNarrow();
    // Cuts the row off the task manager; a row taken out of the window no
    // longer follows its task.
    void detach();

    QString packageName() const { return m_pkgName; }
    int display() const { return m_display; }
    bool isPaused() const { return m_paused; }
    QString ringIconPath() const;

signals:
    void stateChaned();

public slots:
    void onDataChanged(const QString &pkgName, int state, int progress, qulonglong cps);
    void onRingClicked();
    void onDeleteClicked();
    void onActionClicked(int state);

private:
    void removeAgain(const AppInfo &info);
    void updateSameDisplay(bool waiting, bool paused, int progress, qulonglong cps);
    void clearActionArea();
    void fillDownloading(bool paused, int progress);
    void fillBusyLabel(const QString &text, int progress);
    void fillFinished(int display, int state, int method, int errorCode);
    void showOpenUnlessDriver();
    void showNothingToOpen();
    QLabel *newStatusLabel(const QString &text);
    void setRingPaused(bool paused);
    bool resume();
    void showPercent(int progress);

    Ui::TaskListForm *ui;
    TaskManagerForm *m_owner;
    QString m_pkgName;
    QString m_name;
    TaskManager *m_taskManager;
    QPointer<QLabel> m_statusLabel;
    QPointer<RingProcessButton> m_ring;
    int m_display = -1; // none yet: no value counts as unchanged
    bool m_paused = false;
    int m_method = -1;
    // What a finished face shows, so that a rebuild leaves an unchanged one be.
    struct FinishedFace {
        int state = -1;
        int method = -1;
        int errorCode = 0;
        bool operator==(const FinishedFace &o) const
        {
            return state == o.state && method == o.method && errorCode == o.errorCode;
        }
    };
    FinishedFace m_finishedFace;
    QMetaObject::Connection m_actionConnection;
    quint64 m_face = 0; // counts the faces shown, so late answers for an old one are dropped
};
