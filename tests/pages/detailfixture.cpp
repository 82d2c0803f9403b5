/*
 * Connects page tests to a running sample server and lets them check what was sent. setUp()
 * prepares the root, server and environment; afterwards the request helpers read the server's log
 * afresh on each call, so they keep no state of their own. detailReply() and serveDetail() work as
 * a pair: one fetches and edits a reply, the other has the server send it. DialogResponder and
 * LogLines stand apart, collecting dialog texts and Qt messages.
 */
#include "tests/pages/detailfixture.h"

#include "tests/widgets/widgettestkit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// Binding to port 0 lets the system choose a free port. The socket closes on return, so the number
// is no longer held by this process.
int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

DialogResponder::DialogResponder(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    // A modal dialog runs its own event loop, which still delivers timer events, so answer() gets
    // called while the code that opened the dialog is blocked.
    connect(timer, &QTimer::timeout, this, &DialogResponder::answer);
    timer->start(10);
}

void DialogResponder::answer()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << WidgetTestKit::shownText(label);
    }
    dialogs << texts.join(QLatin1Char('|'));
    // 1 is QDialog::Accepted. Closing the dialog here also keeps the next tick from recording it
    // twice.
    dialog->done(1);
}

const QString DetailFixture::rest = QStringLiteral("/VAM_DudoDavuDevozu");

// The server must be running before its configuration is written. Call this before any code that
// reads the environment variables set below; on failure `problem` holds the reason.
bool DetailFixture::setUp(QString *problem)
{
    root = std::make_unique<TestEnv::TempRoot>();
    if (!server.start(60000)) {
        *problem = QStringLiteral("sample server did not start");
        return false;
    }
    if (!server.writeServerConfig(root->appDir())) {
        *problem = QStringLiteral("server configuration not written");
        return false;
    }
    // The package engine: no package script, no system bus.
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    return true;
}

QList<QUrlQuery> DetailFixture::requests(const QString &restPath) const
{
    QList<QUrlQuery> out;
    const QJsonArray log = server.requestLog();
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("path")).toString() == rest + restPath)
            out << QUrlQuery(e.value(QStringLiteral("query")).toString());
    }
    return out;
}

// All items must match within one request; extra query items are ignored, and an empty list
// matches any request to the path.
bool DetailFixture::hasRequest(const QString &restPath, const QList<QPair<QString, QString>> &items) const
{
    const QList<QUrlQuery> sent = requests(restPath);
    return std::any_of(sent.cbegin(), sent.cend(), [&items](const QUrlQuery &query) {
        return std::all_of(items.cbegin(), items.cend(), [&query](const QPair<QString, QString> &item) {
            // queryItemValue() returns an empty string for an absent key, so the presence check
            // keeps an expected empty value from matching a missing item.
            return query.hasQueryItem(item.first) && query.queryItemValue(item.first) == item.second;
        });
    });
}

// `count` is the total in the log, including requests from before the call, so waiting for one
// more means passing the present number plus one.
bool DetailFixture::waitForRequests(const QString &restPath, int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (requests(restPath).size() < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Keeps the event loop running, so that code under test in this thread can go on sending
        // its requests.
        QTest::qWait(20);
    }
    return true;
}

QList<QUrlQuery> DetailFixture::postBodies(const QString &restPath) const
{
    QList<QUrlQuery> out;
    const QJsonArray log = server.requestLog();
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        // The log holds bodies as base64; once decoded, a form body has the key=value&key=value
        // shape that QUrlQuery parses.
        if (e.value(QStringLiteral("path")).toString() == rest + restPath
            && e.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            out << QUrlQuery(QString::fromUtf8(
                QByteArray::fromBase64(e.value(QStringLiteral("body")).toString().toLatin1())));
    }
    return out;
}

QJsonObject DetailFixture::detailReply(const QString &id, const QJsonObject &changes) const
{
    QByteArray body;
    server.request("GET", rest + QStringLiteral("/software/getSoftwareById?id=") + id, &body);
    QJsonObject reply = QJsonDocument::fromJson(body).object();
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    // Replacement is one level deep: a nested object in `changes` replaces the old one whole.
    // `result` is a copy, so it has to be put back into the reply afterwards.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        result.insert(it.key(), it.value());
    reply.insert(QStringLiteral("result"), result);
    return reply;
}

bool DetailFixture::serveDetail(const QJsonObject &reply)
{
    return server.setFaultBody(rest + QStringLiteral("/software/getSoftwareById"),
                               QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

namespace LogLines {

namespace {
// A Qt message handler is a plain function without a context argument, so the lines are kept at
// file scope.
QStringList g_lines;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines << message;
}
} // namespace

void start()
{
    g_lines.clear();
    qInstallMessageHandler(record);
}

// The recorded lines stay until the next start(), so contain() still works after this.
void stop()
{
    qInstallMessageHandler(nullptr);
}

bool contain(const QString &part)
{
    for (const QString &line : qAsConst(g_lines)) {
        if (line.contains(part))
            return true;
    }
    return false;
}

} // namespace LogLines
