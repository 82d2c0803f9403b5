#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Asks polkit (org.freedesktop.PolicyKit1.Authority.CheckAuthorization on the
// system bus) whether a bus client may perform an action. The subject is the
// client's unique bus name as the bus daemon reported it, never anything the
// client claims. The call is asynchronous; the answer is false whenever
// polkit is not there, answers an error or does not answer in time.
class PolkitAuthority : public QObject
{
    Q_OBJECT
public:
    explicit PolkitAuthority(QObject *parent = nullptr);

    // Calls `done` exactly once, on this object's thread, with the answer.
    void check(const QString &busName, const QString &actionId, std::function<void(bool)> done);

    // How long polkit may take (it may be asking the user for a password):
    // ZUZUZOZO_POLKIT_TIMEOUT_MS when set (tests), else 120000 ms.
    static int timeoutMs();
};
