#pragma once

#include "client/package/appinfo.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

// The state of a package's task, carried as an int in
// TaskManager::dataChanged and in APP_INFO::state.
enum TaskState : int {
    TaskNone = 0,          // no task and not installed (only ever reported)
    TaskWaiting = 1,       // install requested, no download progress yet
    TaskDownloading = 2,   // the download has reported progress
    TaskPaused = 3,        // download stopped by a pause; an install resumes it
    TaskInstalling = 4,    // download finished, the package script installs
    TaskInstalled = 5,     // install or upgrade finished
    TaskUpgrading = 6,
    TaskRemoving = 7,
    TaskRemoved = 8,
    TaskInstallFailed = 9,
    TaskRemoveFailed = 10,
    TaskUpgradeFailed = 11,
    TaskCancelled = 12
};

// Running states: 1, 2, 3, 4, 6, 7. Every other state is a finished one.
inline bool isRunningTaskState(int state)
{
    return (state >= TaskWaiting && state <= TaskInstalling) || state == TaskUpgrading
           || state == TaskRemoving;
}

// One task of the task manager, and an element of its task list.
struct TaskInfo
{
    APP_INFO info;            // the creating request's record; installed and state kept current
    QStringList pendingNames; // display names still owed a result notice, oldest first
    qulonglong cps = 0;       // download speed in bytes per second; 0 outside a download
    int progress = 0;         // percent of the download or of the package script's work
    int errorCode = 0;        // QApt::QAptError of the last failure; 0 when none
    QString errorReason;      // the last failure's cause in words (FailureReason)
};

Q_DECLARE_METATYPE(TaskInfo)
