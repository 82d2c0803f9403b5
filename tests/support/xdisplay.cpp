/*
 * Brings up Xvfb and, on request, openbox, and runs a test object against them. start() writes the
 * cookie file on first use, sets XAUTHORITY, reads the display number from the server's output,
 * and only then starts the window manager with that number. The test process itself sees the
 * display only after exportToEnvironment(), which must come before the QApplication is built. The
 * cookie file is shared by the displays of the process, while the server, window manager and
 * display number belong to one XDisplay.
 */
#include "tests/support/xdisplay.h"

#include "tests/support/childprocess.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace TestEnv {

namespace {

// A field of an X authority record: its length (two bytes, big-endian), then
// its bytes.
QByteArray authorityField(const QByteArray &bytes)
{
    // The 18 bytes of "MIT-MAGIC-COOKIE-1" get the prefix 00 12, and an empty field is just 00 00.
    QByteArray field;
    field.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff));
    return field + bytes;
}

// A record for any address (family FamilyWild) and any display number (an
// empty one): the server reads every record of its -auth file, and a client
// takes this one whatever display it opens.
QByteArray authorityRecord(const QByteArray &cookie)
{
    // The order is fixed by the format: family, address, display number, protocol name, cookie.
    // With a 16-byte cookie the record has 2 + 2 + 2 + 20 + 18 = 44 bytes.
    return QByteArray("\xff\xff", 2) + authorityField({}) + authorityField({})
           + authorityField("MIT-MAGIC-COOKIE-1") + authorityField(cookie);
}

QByteArray randomCookie()
{
    // The size must stay a multiple of four: the fill below writes 16 / 4 = 4 whole words, and a
    // remainder would stay uninitialized.
    QByteArray cookie(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(cookie.data()),
                                          cookie.size() / int(sizeof(quint32)));
    return cookie;
}

QString writeAuthorityFile(const QString &dir)
{
    QFile file(dir + QStringLiteral("/Xauthority"));
    // NewOnly refuses a file that already exists, and the permissions are narrowed before the
    // cookie is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        qWarning("cannot write %s: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return {};
    }
    const QByteArray record = authorityRecord(randomCookie());
    // The write is buffered, so without the flush a failure to store the record would go unnoticed
    // and the server could read an incomplete file.
    return file.write(record) == record.size() && file.flush() ? file.fileName() : QString();
}

} // namespace

QString XDisplay::authorityFile()
{
    // Both statics are set up once, at the first call, so a failure is also kept and later calls
    // return the empty string again.
    static QTemporaryDir dir;  // mode 0700, removed at the process's end
    static const QString file = dir.isValid() ? writeAuthorityFile(dir.path()) : QString();
    return file;
}

XDisplay::XDisplay() = default;

XDisplay::~XDisplay()
{
    stop();
}

bool XDisplay::start(int width, int height, bool windowManager, int timeoutMs)
{
    stop();
    m_error.clear();
    const QString authority = authorityFile();
    if (authority.isEmpty()) {
        m_error = QStringLiteral("no X authority file for Xvfb");
        return false;
    }
    // The server gets the path as an argument, but openbox, xprop and the test's own clients find
    // the cookie through this variable. stop() leaves it set.
    qputenv("XAUTHORITY", QFile::encodeName(authority));
    m_server = std::make_unique<ChildProcess>();
    // Standard output must carry nothing but the display number. Standard error stays apart for
    // the error message.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server picks a free display number and writes it to
    // standard output once it accepts connections.
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"),
                     QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(width).arg(height),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-auth"), authority, QStringLiteral("-noreset")});
    if (!m_server->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server->errorString();
        m_server.reset();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    // Only the newline shows that the number is complete, since "12" may arrive as "1" and "2". A
    // server that exits ends the loop before the deadline.
    while (!out.contains('\n') && !deadline.hasExpired()
           && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_server->readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        // The error text must be read before stop(), which destroys the process object.
        m_error = QStringLiteral("Xvfb gave no display number: ")
                  + QString::fromLocal8Bit(m_server->readAllStandardError());
        stop();
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    // The window manager gets what is left of the limit, but at least a second: 56000 ms if the
    // server took 4000 of 60000, and 1000 if it took 59800.
    return !windowManager || startWindowManager(int(qMax<qint64>(1000, deadline.remainingTime())));
}

bool XDisplay::startWindowManager(int timeoutMs)
{
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary directory for the window manager");
        return false;
    }
    // DISPLAY is set here because this process may not have exported it yet. The private HOME and
    // XDG directories keep the user's own openbox settings from changing a test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
    m_windowManager = std::make_unique<ChildProcess>();
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("openbox did not start: ") + m_windowManager->errorString();
        return false;
    }
    // openbox manages the screen once the root window names its check window.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_windowManager->state() == QProcess::Running) {
        // Each round asks with a new xprop process. Until the property exists its output has no
        // "window id", and the loop tries again after 50 ms.
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        probe.waitForFinished(10000);
        if (probe.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("openbox did not manage the screen: ")
              + QString::fromLocal8Bit(m_windowManager->readAllStandardError());
    return false;
}

void XDisplay::stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    // SIGTERM lets Xvfb remove its lock file and socket. SIGKILL follows only if the process is
    // still there after ten seconds.
    if (process->state() != QProcess::NotRunning) {
        ::kill(pid_t(process->processId()), SIGTERM);
        if (!process->waitForFinished(10000)) {
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
    }
    process.reset();
}

void XDisplay::stop()
{
    // The window manager is a client of the server, so it goes first and does not lose its
    // connection while running. m_error is left alone, because start() calls this after setting
    // it.
    stopProcess(m_windowManager);
    stopProcess(m_server);
    m_display.clear();
}

bool XDisplay::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

qint64 XDisplay::serverPid() const
{
    return m_server ? m_server->processId() : 0;
}

qint64 XDisplay::windowManagerPid() const
{
    return m_windowManager ? m_windowManager->processId() : 0;
}

void XDisplay::exportToEnvironment() const
{
    // Qt reads both variables while the QApplication is constructed, so a later change would not
    // move the application to this display.
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
}

int runOnXDisplay(int argc, char **argv, const TestObjectFactory &makeTest, int width, int height,
                  bool wm)
{
    XDisplay display;
    if (!display.start(width, height, wm)) {
        qCritical("%s", qPrintable(display.errorString()));
        return 1;
    }
    display.exportToEnvironment();
    int result = 0;
    {
        // Leaving this block destroys testObject and then app, in reverse order of declaration.
        // `display` is declared outside, so its destructor stops the server last.
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        const std::unique_ptr<QObject> testObject = makeTest();
        result = TestEnv::execTest(testObject.get(), argc, argv);
    }
    return result;
}

} // namespace TestEnv
