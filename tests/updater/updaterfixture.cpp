#include "tests/updater/updaterfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUdpSocket>

#include <csignal>

namespace {

const char kAptFix[] = "#!/bin/sh\necho FIX >>\"$ZZ_EVENTS\"\nexit \"${ZZ_FIX_EXIT:-0}\"\n";

// QFile::copy() refuses an existing target, hence the removal first. The mode becomes 0755
// whatever the source had, so the copy can be run.
bool install(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int UpdaterFixture::freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

QString UpdaterFixture::standInClientProgram()
{
    return TestEnv::builtProgram(QStringLiteral("zz_updater_standin_client"));
}

UpdaterFixture::UpdaterFixture()
{
    const QString app = m_root.appDir();
    QDir().mkpath(app);
    // Process checks read ZUZUZOZO_ROOT/proc.
    QFile::link(QStringLiteral("/proc"), m_root.path(QStringLiteral("/proc")));
    m_port = freeUdpPort();
    const QString src = TestEnv::sourceDir();
    // The chain stops at the first failure and leaves m_valid false. /app/aptfix.sh in the root
    // and aptfix.sh below appDir() have to be the same file.
    m_valid = install(src + QStringLiteral("/tests/updater/standin-daemon.py"), app + QStringLiteral("/apt-get-bash.py"))
              && m_root.writeFile(QStringLiteral("/app/aptfix.sh"), kAptFix)
              && QFile::setPermissions(app + QStringLiteral("/aptfix.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
              && install(standInClientProgram(), app + QStringLiteral("/pril-zuzuzozo"));
    setInstalledVersion(QStringLiteral("1.9.0-1"));
    const QList<QPair<const char *, QString>> vars = {
        {"ZZ_EVENTS", m_root.path(QStringLiteral("/events"))},
        {"ZZ_DAEMON_STDIN", m_root.path(QStringLiteral("/daemon-stdin"))},
        {"ZUZUZOZO_UPDATER_PORT", QString::number(m_port)},
        {"ZUZUZOZO_LAUNCHER", src + QStringLiteral("/tests/package/stub-launcher.sh")},
    };
    for (const auto &var : vars) {
        qputenv(var.first, var.second.toLocal8Bit());
        m_setVars << QString::fromLatin1(var.first);
    }
}

UpdaterFixture::~UpdaterFixture()
{
    // Clients the updater restarted are no children of ours; a pid counts
    // only while it still runs this fixture's client (pids are reused).
    const QString client = QFileInfo(appDir() + QStringLiteral("/pril-zuzuzozo")).canonicalFilePath();
    // m_root outlives this body, so the event file can still be read. The exe link holds a
    // resolved path, which is why it is compared with the canonical one.
    for (const qint64 pid : clientStarts()) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == client)
            ::kill(pid_t(pid), SIGKILL);
    }
    for (QProcess *client : qAsConst(m_clients)) {
        client->kill();
        client->waitForFinished(10000);
        delete client;
    }
    for (const QString &var : qAsConst(m_setVars))
        qunsetenv(var.toLatin1().constData());
    for (const char *var : {"ZZ_DAEMON_MODE", "ZZ_FIX_EXIT", "ZUZUZOZO_UPDATER_TIMEOUT_MS"})
        qunsetenv(var);
}

void UpdaterFixture::setInstalledVersion(const QString &version)
{
    // The dpkg paragraph has a Version of its own, so a reader that takes the first one in the
    // file gets 1.21.22, not the store's.
    const QString status = QStringLiteral(
        "Package: dpkg\nStatus: install ok installed\nVersion: 1.21.22\n\n"
        "Package: zeb-zuzuzozo\nStatus: install ok installed\nPriority: optional\n"
        "Version: %1\nDescription: store\n continued text\n");
    m_root.writeFile(QStringLiteral("/var/lib/dpkg/status"), status.arg(version).toUtf8());
}

void UpdaterFixture::useRefusingLauncher()
{
    const QString path = m_root.path(QStringLiteral("/refusing-launcher.sh"));
    m_root.writeFile(QStringLiteral("/refusing-launcher.sh"), "#!/bin/sh\nexit 127\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZUZUZOZO_LAUNCHER", path.toLocal8Bit());
}

QByteArray UpdaterFixture::daemonStdin() const
{
    return readAll(m_root.path(QStringLiteral("/daemon-stdin")));
}

QByteArray UpdaterFixture::daemonKey() const
{
    return readAll(m_root.path(QStringLiteral("/daemon-stdin.key")));
}

QByteArray UpdaterFixture::daemonSourcePort() const
{
    return readAll(m_root.path(QStringLiteral("/daemon-stdin.port")));
}

QStringList UpdaterFixture::events() const
{
    return QString::fromUtf8(readAll(m_root.path(QStringLiteral("/events"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The pid is the second field: "CLIENT-START 4211 /r/app/x" gives 4211.
QList<qint64> UpdaterFixture::clientStarts() const
{
    QList<qint64> pids;
    for (const QString &line : events()) {
        if (line.startsWith(QLatin1String("CLIENT-START ")))
            pids << line.section(QLatin1Char(' '), 1, 1).toLongLong();
    }
    return pids;
}

QProcess *UpdaterFixture::startClient(const QString &program, const QStringList &env)
{
    auto *client = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    client->setProcessEnvironment(environment);
    client->start(program.isEmpty() ? appDir() + QStringLiteral("/pril-zuzuzozo") : program, QStringList());
    // Kept before the wait, so the destructor also ends a client that never got ready; the fixture
    // owns the pointer it returns.
    m_clients << client;
    while (client->waitForReadyRead(60000)) {
        if (client->readAll().contains("READY"))
            return client;
    }
    return nullptr;
}

BoxWatcher::BoxWatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    // The timer also fires inside the event loop a modal box runs, so a box can be answered while
    // the code that opened it is blocked.
    m_timer.start(50);
}

void BoxWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Box seen{box->text(), box->windowTitle(), {}};
    for (QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    // The record and the picture are taken before the click, which may close the box. Each box
    // overwrites the same picture.
    boxes << seen;
    const QString shots = TestEnv::binaryDir() + QStringLiteral("/screenshots/updater");
    QDir().mkpath(shots);
    box->grab().save(shots + QStringLiteral("/failure-box.png"));
    box->buttons().first()->click();
}
