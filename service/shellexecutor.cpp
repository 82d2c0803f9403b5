#include "service/shellexecutor.h"

#include "client/common/systempaths.h"
#include "service/securefiles.h"
#include "service/shellcommand.h"
#include "service/userprocess.h"

#include <QDebug>
#include <QDir>

namespace {

const QString kYes = QStringLiteral("yes");
const QString kNo = QStringLiteral("no");

// The caller's download directory on disk when the command names it (as the
// client finds it, or as the same path without the root prefix), else empty.
QString downloadDirFor(const ShellCommand &cmd, uid_t uid)
{
    const QString onDisk = SystemPaths::downloadDir(uid);
    if (onDisk.isEmpty())
        return QString();
    const QString root = SystemPaths::systemRoot();
    const QString real = root == QLatin1String("/") ? onDisk : onDisk.mid(root.size());
    if (cmd.downloadDir != real && cmd.downloadDir != onDisk) {
        qWarning() << "execShell: path outside the caller's download directory refused";
        return QString();
    }
    return onDisk;
}

bool isArchiveDir(const QString &dir)
{
    return dir == QLatin1String("/var/cache/apt/archives")
           || dir == QDir::cleanPath(SystemPaths::aptArchivesDir());
}

QString runScript(const ShellCommand &cmd, uid_t uid)
{
    if (uid == 0) {
        qWarning() << "execShell: shortcut scripts never run as root, refused";
        return kNo;
    }
    const QString script = cmd.kind == ShellCommand::CreateShortcut ? QStringLiteral("shortcut.sh")
                                                                    : QStringLiteral("rmshortcut.sh");
    // Only the application directory's own script is ever run, so accept
    // only that path: the log then shows what was really asked.
    const QString path = QDir::cleanPath(SystemPaths::appDir() + QLatin1Char('/') + script);
    if (cmd.scriptPath != path) {
        qWarning() << "execShell: shortcut script outside the application directory refused";
        return kNo;
    }
    UserProcess process;
    if (!process.setUser(uid)) {
        qWarning() << "execShell: unknown caller, script not started";
        return kNo;
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("/bin/sh"), QStringList{path} + cmd.scriptArgs);
    if (!process.waitForStarted())
        return kNo;
    if (!process.waitForFinished(ShellExecutor::timeoutMs())) {
        qWarning() << "execShell: script ran too long, killed:" << script;
        process.killGroup();
        process.waitForFinished(5000);
        return kNo;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? kYes : kNo;
}

} // namespace

int ShellExecutor::timeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_EXEC_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : 30000;
}

QString ShellExecutor::run(const QString &command, uid_t callerUid)
{
    const ShellCommand cmd = ShellCommand::parse(command);
    switch (cmd.kind) {
    case ShellCommand::Rejected:
        qWarning() << "execShell: command not among the accepted forms, refused";
        return kNo;
    case ShellCommand::CopyArchives: {
        if (!isArchiveDir(cmd.archiveDir)) {
            qWarning() << "execShell: copy target is not the apt archive, refused";
            return kNo;
        }
        const QString dir = downloadDirFor(cmd, callerUid);
        return !dir.isEmpty()
                       && SecureFiles::copyOwnedArchives(dir, cmd.packageName, callerUid,
                                                         SystemPaths::aptArchivesDir())
                   ? kYes
                   : kNo;
    }
    case ShellCommand::RemoveDownload: {
        const QString dir = downloadDirFor(cmd, callerUid);
        return !dir.isEmpty() && SecureFiles::removeDownloadDir(dir, cmd.packageName, callerUid)
                   ? kYes
                   : kNo;
    }
    case ShellCommand::CreateShortcut:
    case ShellCommand::RemoveShortcut:
        return runScript(cmd, callerUid);
    }
    return kNo;
}
