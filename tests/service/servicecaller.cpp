// A tiny bus client for tests that call the service as another user:
//   zz-service-caller METHOD [ARG...]
//   zz-service-caller INTERFACE.METHOD [ARG...]   (another interface of "/")
//   zz-service-caller --own NAME                  (try to own a bus name)
// Calls METHOD of org.polkit.vamzuzuzozo on the system bus with string
// arguments and prints the answer on one line: "true"/"false", the string,
// "OK" for an empty reply, or "ERROR <name>" for an error reply.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    QTextStream out(stdout);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (args.first() == QLatin1String("--own") && args.size() == 2) {
        const bool owned = bus.registerService(args.at(1));
        out << (owned ? QStringLiteral("OWNED") : QStringLiteral("ERROR ") + bus.lastError().name()) << "\n";
        return 0;
    }
    QString iface = QStringLiteral("org.polkit.vamzuzuzozo.interface");
    QString method = args.first();
    if (method.contains(QLatin1Char('.'))) {
        iface = method.section(QLatin1Char('.'), 0, -2);
        method = method.section(QLatin1Char('.'), -1);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.polkit.vamzuzuzozo"),
                                                       QStringLiteral("/"), iface, method);
    for (const QString &a : args.mid(1))
        call << a;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        out << "ERROR " << reply.errorName() << "\n";
        return 0;
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return 1;
    if (reply.arguments().isEmpty()) {
        out << "OK\n";
        return 0;
    }
    const QVariant v = reply.arguments().first();
    if (v.type() == QVariant::Bool)
        out << (v.toBool() ? "true" : "false") << "\n";
    else
        out << v.toString() << "\n";
    return 0;
}
