// A tiny bus client for tests that call the service as another user:
//   zz-service-caller METHOD [ARG...]
// Calls METHOD of org.polkit.vamzuzuzozo on the system bus with string
// arguments and prints the answer ("true"/"false" or the string) on one
// line, or "ERROR <name>" for an error reply. Exit code 0 when it printed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.polkit.vamzuzuzozo"), QStringLiteral("/"),
        QStringLiteral("org.polkit.vamzuzuzozo.interface"), args.first());
    for (const QString &a : args.mid(1))
        call << a;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 60000);
    QTextStream out(stdout);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        out << "ERROR " << reply.errorName() << "\n";
        return 0;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 1;
    const QVariant v = reply.arguments().first();
    if (v.type() == QVariant::Bool)
        out << (v.toBool() ? "true" : "false") << "\n";
    else
        out << v.toString() << "\n";
    return 0;
}
