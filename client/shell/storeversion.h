#pragma once

#include <QObject>
#include <QString>

class QThread;

// The installed version of the store package. Asking dpkg may take long, so
// it is read once, on a thread of its own, and shared by the start-up check
// and the settings and about dialogs.
class StoreVersion : public QObject
{
    Q_OBJECT
public:
    static StoreVersion *instance();
    ~StoreVersion() override;

    // Starts the read unless it has started already.
    void load();
    bool isReady() const { return m_ready; }
    QString value() const { return m_value; }

    // Runs `f(version)` on the GUI thread once the version is known (at once
    // when it is), unless `context` is gone by then. Does not start the read:
    // the main window starts it once it has been painted.
    template <typename F>
    void whenReady(QObject *context, F f)
    {
        if (m_ready) {
            f(m_value);
            return;
        }
        connect(this, &StoreVersion::ready, context, f); // emitted once only
    }

signals:
    void ready(const QString &version);

private:
    explicit StoreVersion(QObject *parent = nullptr);
    void finish(const QString &version);

    QThread *m_reader = nullptr;
    bool m_started = false;
    bool m_ready = false;
    QString m_value;
};
