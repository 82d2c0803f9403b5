/*
 * Starts a program under an ordinary user's identity. setUser() must succeed before the start: it
 * collects ids, groups and environment in the parent, and setupChildProcess() applies the ids and
 * groups in the child or exits with 127.
 */
#include "service/userprocess.h"

#include <QProcessEnvironment>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

UserProcess::UserProcess(QObject *parent) : QProcess(parent) {}

UserProcess::~UserProcess() = default;

bool UserProcess::setUser(uid_t uid)
{
    // Cleared first, so a failed second call does not leave the former user in force.
    m_userSet = false;
    if (uid == 0)
        return false;
    struct passwd pwd;
    struct passwd *result = nullptr;
    QByteArray buffer(16384, '\0');
    if (::getpwuid_r(uid, &pwd, buffer.data(), size_t(buffer.size()), &result) != 0 || !result)
        return false;
    m_uid = pwd.pw_uid;
    m_gid = pwd.pw_gid;
    int count = 64;
    m_groups.resize(count);
    // When 64 slots are too few, the call fails and stores the needed number in count, say 80, for
    // the second try.
    if (::getgrouplist(pwd.pw_name, pwd.pw_gid, m_groups.data(), &count) < 0) {
        m_groups.resize(count);
        if (::getgrouplist(pwd.pw_name, pwd.pw_gid, m_groups.data(), &count) < 0)
            count = 0;
    }
    m_groups.resize(count);

    const QString home = QString::fromLocal8Bit(pwd.pw_dir);
    const QString name = QString::fromLocal8Bit(pwd.pw_name);
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USER"), name);
    env.insert(QStringLiteral("LOGNAME"), name);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    const QString lang = qEnvironmentVariable("LANG");
    if (!lang.isEmpty())
        env.insert(QStringLiteral("LANG"), lang);
    setProcessEnvironment(env);
    setWorkingDirectory(QStringLiteral("/"));
    m_userSet = true;
    return true;
}

void UserProcess::killGroup()
{
    const qint64 pid = processId();
    // The child's setsid() makes its pid the group id; pid 0 would signal the service's own group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    kill();
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void UserProcess::setupChildProcess()
{
    if (!m_userSet)
        ::_exit(127);
    ::setsid();
    // Descriptors the service holds (database files, the bus) stay behind;
    // the standard channels are already in place.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            ::close(fd);
    }
    // Groups and gid go first, because setuid() gives up the privilege they need. Regaining root
    // must fail, otherwise the child exits.
    if (::setgroups(size_t(m_groups.size()), m_groups.constData()) != 0 || ::setgid(m_gid) != 0
        || ::setuid(m_uid) != 0 || ::setuid(0) == 0)
        ::_exit(127);
}
