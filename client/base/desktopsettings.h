#pragma once

#include <QObject>
#include <QString>

typedef struct _GSettings GSettings;

// The store's desktop setting "displayNotifications" of the GSettings schema
// "org.pril", read without the risk GLib carries: opening a schema that is
// not installed aborts the process, so the schema and key are looked up
// first. Without them (or without GIO) the notices stay on (one warning) and
// nothing is watched. GIO is loaded by the first instance, which the window
// makes after its first paint, so its libraries do not slow the start.
class DesktopSettings : public QObject
{
    Q_OBJECT
public:
    explicit DesktopSettings(QObject *parent = nullptr);
    ~DesktopSettings() override;

    static const char *const kSchemaId;  // "org.pril"

    // Loads GIO, reads the installed schemas and makes the default settings
    // backend (with the modules GIO loads for it): tens of milliseconds,
    // which a thread other than the window's can spend first. Safe on any
    // thread, and more than once; the settings themselves are still made on
    // the thread that watches them.
    static void prepare();

    // Whether the schema and its key could be opened and are watched.
    bool isWatching() const { return m_settings != nullptr; }
    // Whether task notices are shown.
    bool displayNotifications() const;

signals:
    // A key of the schema changed, in this or another process; keys in Qt's
    // spelling ("displayNotifications").
    void changed(const QString &key);
    void displayNotificationsChanged(bool shown);

private:
    static void onChanged(GSettings *settings, const char *key, void *self);
    void keyChanged(const QString &key);

    GSettings *m_settings = nullptr;
    unsigned long m_handler = 0;
};
