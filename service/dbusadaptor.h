#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>

#include <functional>

class PolkitAuthority;

// Exports ZuzUzozoDBus on the bus. Before a method other than getToken
// reaches the object, the caller is identified by the bus (its uid): root
// passes; any other caller needs a valid token and polkit's consent for the
// method's action ("org.polkit.vamzuzuzozo.<method in lower case>"). That
// consent is awaited asynchronously (a delayed reply), so the service keeps
// serving meanwhile; a refusal answers the D-Bus error AccessDenied. Work
// that may take long (execShell) answers later as well, from the moment it
// is done.
class DBusAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.polkit.vamzuzuzozo.interface")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"org.polkit.vamzuzuzozo.interface\">\n"
"    <signal name=\"thirdInstallApp\">\n"
"      <arg direction=\"out\" type=\"s\" name=\"pkgName\"/>\n"
"    </signal>\n"
"    <signal name=\"thirdRemoveApp\">\n"
"      <arg direction=\"out\" type=\"s\" name=\"pkgName\"/>\n"
"    </signal>\n"
"    <method name=\"getToken\">\n"
"      <arg direction=\"out\" type=\"s\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"appId\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"secret\"/>\n"
"    </method>\n"
"    <method name=\"execShell\">\n"
"      <arg direction=\"out\" type=\"s\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"token\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"command\"/>\n"
"    </method>\n"
"    <method name=\"installedApp\">\n"
"      <arg direction=\"out\" type=\"b\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"token\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"pkgName\"/>\n"
"    </method>\n"
"    <method name=\"removedApp\">\n"
"      <arg direction=\"out\" type=\"b\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"token\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"pkgName\"/>\n"
"    </method>\n"
"    <method name=\"ignoreAppUpgrade\">\n"
"      <arg direction=\"out\" type=\"b\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"token\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"pkgName\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"ignoreVer\"/>\n"
"    </method>\n"
"    <method name=\"syncRepo\">\n"
"      <arg direction=\"out\" type=\"b\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"token\"/>\n"
"    </method>\n"
"  </interface>\n"
        "")
public:
    explicit DBusAdaptor(QObject *parent);
    ~DBusAdaptor() override;

signals:
    void thirdInstallApp(const QString &pkgName);
    void thirdRemoveApp(const QString &pkgName);

public slots:
    QString getToken(const QString &appId, const QString &secret);
    QString execShell(const QString &token, const QString &command);
    bool installedApp(const QString &token, const QString &pkgName);
    bool removedApp(const QString &token, const QString &pkgName);
    bool ignoreAppUpgrade(const QString &token, const QString &pkgName, const QString &ignoreVer);
    bool syncRepo(const QString &token);

private:
    template <typename R>
    using Reply = std::function<void(const R &)>;
    // Runs `work(uid, reply)` once the caller may call `action`; the reply
    // to the call is whatever `work` passes to `reply`.
    template <typename R>
    R serve(const char *action, const QString &token, R refused,
            const std::function<void(uint, Reply<R>)> &work);
    // `serve` for work done at once on the bus thread, through the object's
    // slot of the same name.
    template <typename R, typename Work>
    R serveNow(const char *action, const QString &token, R refused, Work work);

    PolkitAuthority *m_polkit;
};
