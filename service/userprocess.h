#pragma once

#include <QProcess>
#include <QVector>

#include <sys/types.h>

// A process that runs with a user's identity (uid, gid and supplementary
// groups) in a session of its own, so that a time-out can kill it with
// everything it started. Nothing is run as root through it: a root user is
// refused at start.
class UserProcess : public QProcess
{
    Q_OBJECT
public:
    explicit UserProcess(QObject *parent = nullptr);
    ~UserProcess() override;

    // Looks the user up and sets identity, a clean environment (HOME, USER,
    // LOGNAME, PATH) and "/" as working directory. False for root or an
    // unknown uid.
    bool setUser(uid_t uid);

    // Kills the whole process group of a running child.
    void killGroup();

protected:
    void setupChildProcess() override;

private:
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QVector<gid_t> m_groups;
    bool m_userSet = false;
};
