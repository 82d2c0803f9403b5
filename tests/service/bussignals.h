#pragma once

#include <QObject>
#include <QStringList>

// Collects the service's two announcements from the bus.
class BusSignals : public QObject
{
    Q_OBJECT
public:
    QStringList installed, removed;

public slots:
    void onInstalled(const QString &name) { installed << name; }
    void onRemoved(const QString &name) { removed << name; }
};
