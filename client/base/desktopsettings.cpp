// GIO's headers first: Qt's "signals" keyword would break them.
#include <gio/gio.h>

#include "client/base/desktopsettings.h"

#include "client/base/clientglobals.h"

#include <QDebug>
#include <QLibrary>

namespace {

// The GIO functions the setting needs, looked up in the library loaded at
// first use; their types come from GIO's own headers.
struct Gio
{
    // decltype takes each pointer's type from GIO's declaration without linking to the function,
    // so calls through it are still checked by the compiler.
    decltype(&g_settings_schema_source_get_default) sourceGetDefault = nullptr;
    decltype(&g_settings_schema_source_lookup) lookup = nullptr;
    decltype(&g_settings_schema_has_key) hasKey = nullptr;
    decltype(&g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&g_settings_new_full) settingsNew = nullptr;
    GSettingsBackend *(*backendGetDefault)() = nullptr; // in a header that needs G_SETTINGS_ENABLE_BACKEND
    decltype(&g_settings_get_boolean) getBoolean = nullptr;
    decltype(&g_signal_connect_data) connect = nullptr;
    decltype(&g_signal_handler_disconnect) disconnect = nullptr;
    decltype(&g_object_unref) unref = nullptr;
};

// Function is deduced from the member passed in, which gives the untyped symbol its proper type.
// The result lets loadGio() chain the lookups with &&, so the first missing name ends the chain
// and is the only one warned about.
template <typename Function>
bool resolve(QLibrary &library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(library.resolve(name));
    if (*function == nullptr)
        qWarning() << "GIO lacks" << name;
    return *function != nullptr;
}

// All or nothing: either every member is set or every one is null. Callers rely on this when they
// test only `unref` before using the others.
Gio loadGio()
{
    // Never unloaded: GLib's types stay registered for the process.
    QLibrary library(QStringLiteral("gio-2.0"), 0);
    Gio gio;
    if (!library.load()) {
        qWarning() << "GIO could not be loaded:" << library.errorString();
        return gio;
    }
    const bool complete = resolve(library, "g_settings_schema_source_get_default", &gio.sourceGetDefault)
                          && resolve(library, "g_settings_schema_source_lookup", &gio.lookup)
                          && resolve(library, "g_settings_schema_has_key", &gio.hasKey)
                          && resolve(library, "g_settings_schema_unref", &gio.schemaUnref)
                          && resolve(library, "g_settings_new_full", &gio.settingsNew)
                          && resolve(library, "g_settings_backend_get_default", &gio.backendGetDefault)
                          && resolve(library, "g_settings_get_boolean", &gio.getBoolean)
                          && resolve(library, "g_signal_connect_data", &gio.connect)
                          && resolve(library, "g_signal_handler_disconnect", &gio.disconnect)
                          && resolve(library, "g_object_unref", &gio.unref);
    return complete ? gio : Gio();
}

// Null members when GIO or one of its functions is missing.
const Gio &gio()
{
    // A function-local static is initialized once even when threads race. If prepare() is still
    // loading on another thread, a DesktopSettings being constructed waits here and then shares
    // the result.
    static const Gio functions = loadGio();
    return functions;
}

// "displayNotifications" <-> "display-notifications".
QByteArray schemaKey(const QString &qtKey)
{
    // Each capital becomes a hyphen and its lower-case letter: the N of "displayNotifications"
    // gives "-n".
    QByteArray key;
    for (const QChar c : qtKey) {
        if (c.isUpper())
            key += '-';
        key += c.toLower().toLatin1();
    }
    return key;
}

// The reverse of schemaKey(): a hyphen is dropped and only raises the character after it, so
// "display-notifications" becomes "displayNotifications" again.
QString qtKey(const char *schemaKey)
{
    QString key;
    bool upper = false;
    for (const char *c = schemaKey; *c != '\0'; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        key += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
        upper = false;
    }
    return key;
}

} // namespace

const char *const DesktopSettings::kSchemaId = "org.pril";

void DesktopSettings::prepare()
{
    const Gio &g = gio();
    if (g.unref == nullptr)
        return;
    // The source belongs to GLib and is not released here, while g_settings_backend_get_default()
    // hands over a reference, which is dropped below.
    g.sourceGetDefault();
    // GIO keeps the default backend for the process; it is made in the
    // default main context, which the window's thread runs.
    g.unref(g.backendGetDefault());
}

DesktopSettings::DesktopSettings(QObject *parent)
    : QObject(parent)
{
    const Gio &g = gio();
    if (g.unref == nullptr) {
        qWarning() << "without GIO task notices stay on";
        return;
    }
    // The default source is null when no schemas are installed at all. TRUE makes the lookup
    // search the parent sources too, such as the system's behind the user's.
    GSettingsSchemaSource *source = g.sourceGetDefault();
    GSettingsSchema *schema = source ? g.lookup(source, kSchemaId, TRUE) : nullptr;
    if (schema == nullptr) {
        qWarning() << "GSettings schema" << kSchemaId << "is not installed; task notices stay on";
        return;
    }
    if (g.hasKey(schema, schemaKey(g_displayNotificationsKey).constData())) {
        // The null arguments choose the default backend and the schema's own path. The handler
        // gets a bare `this`, so it must be disconnected before this object is gone.
        m_settings = g.settingsNew(schema, nullptr, nullptr);
        m_handler = g.connect(m_settings, "changed", G_CALLBACK(&DesktopSettings::onChanged), this,
                              nullptr, GConnectFlags(0));
    } else {
        qWarning() << "GSettings key" << g_displayNotificationsKey << "is missing; task notices stay on";
    }
    // The lookup returned a reference of our own; the GSettings object holds its own, so this one
    // is released whether or not the key was found.
    g.schemaUnref(schema);
}

DesktopSettings::~DesktopSettings()
{
    if (m_settings == nullptr)
        return;
    // Disconnect before dropping the reference: if GIO still holds the settings object, a late
    // change must not call into a destroyed DesktopSettings.
    gio().disconnect(m_settings, m_handler);
    gio().unref(m_settings);
}

bool DesktopSettings::displayNotifications() const
{
    // m_settings is set only after the schema and key were both found, so the read below cannot
    // hit a missing key, which GLib treats as a fatal error.
    if (m_settings == nullptr)
        return true;
    return gio().getBoolean(m_settings, schemaKey(g_displayNotificationsKey).constData());
}

// Static because GLib calls it as a plain C function; `self` is the `this` given when connecting.
void DesktopSettings::onChanged(GSettings *, const char *key, void *self)
{
    static_cast<DesktopSettings *>(self)->keyChanged(qtKey(key));
}

// Every key is announced through changed(), but only the notification key is read again, so its
// signal carries the current value.
void DesktopSettings::keyChanged(const QString &key)
{
    emit changed(key);
    if (key == g_displayNotificationsKey)
        emit displayNotificationsChanged(displayNotifications());
}
