#pragma once

#include <QObject>
#include <QString>

// Follows the task of one package. Every card, row and page that shows a
// package's task owns one: all followers share a single connection to
// TaskManager::dataChanged and a lookup by package name, so a change reaches
// only the followers of its own package, however many cards are alive. A
// follower that is destroyed (with its card) is never called again, also when
// it goes in the middle of a change. Once the installed packages are known
// (LocalPkgManager::loaded), the followers of each installed package without
// a task hear TaskInstalled.
class TaskFollower : public QObject
{
    Q_OBJECT
public:
    explicit TaskFollower(QObject *parent = nullptr);
    ~TaskFollower() override;

    // The package to follow; an empty name follows nothing.
    void follow(const QString &pkgName);
    QString package() const { return m_pkgName; }

Q_SIGNALS:
    // TaskManager::dataChanged of the followed package.
    void taskChanged(int state, int progress, qulonglong cps);

private:
    QString m_pkgName;
};
