#pragma once

#include <QMutex>
#include <QObject>

// Runs the root repair script "aptfix.sh" of the application directory when
// the package script has reported a broken package cache. startFixup() runs
// the repair on the calling (GUI) thread and returns after sigFinishedFixup.
class BrokenFixer : public QObject
{
    Q_OBJECT
public:
    static BrokenFixer *instance();
    ~BrokenFixer() override;

    // True while a repair is running.
    bool isRunning();
    // Emits sigStartFixup; the repair has run when this returns.
    void startFixup();

    // Longest wait for the repair script (30 s); tests shorten it.
    static void setRepairTimeout(int ms);
    static int repairTimeout();

Q_SIGNALS:
    void sigStartFixup();
    // The repair script has ended, successfully or not, or its wait expired.
    void sigFinishedFixup();

public Q_SLOTS:
    void processStartFixup();

private:
    BrokenFixer();

    QMutex mutex;
};

// True while a refresh of the package lists by apt or apt-get ("apt update",
// "apt-get update", also the store's own refresh script) holds a file lock.
bool isAptUpdateRunning();
