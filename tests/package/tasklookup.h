#pragma once

#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"

#include <QList>
#include <QPair>
#include <QString>

// The task manager's task of a package, running or ended; an empty one when
// it has none.
inline TaskInfo taskOfPackage(const QString &pkg)
{
    QList<TaskInfo> all;
    TaskManager::instance()->getTaskList(&all, false);
    TaskManager::instance()->getTaskList(&all, true);
    for (const TaskInfo &task : qAsConst(all)) {
        if (task.info.pkgName == pkg)
            return task;
    }
    return TaskInfo();
}

// The states a package's task went through, from (package, state) changes
// in their order; a state told again in a row counts once.
inline QList<int> statesOfPackage(const QList<QPair<QString, int>> &changes, const QString &pkg)
{
    QList<int> states;
    for (const auto &change : changes) {
        if (change.first == pkg && (states.isEmpty() || states.last() != change.second))
            states << change.second;
    }
    return states;
}
