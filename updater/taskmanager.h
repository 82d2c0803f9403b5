#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "client/package/qapt/reportkey.h"

class QProcess;
class QUdpSocket;

namespace Updater {

// The updater's side of the root package script: starts it through the
// privilege launcher, sends it the install line of the store package and
// turns its UDP reports (those that carry the key it handed the script) into
// progress and one end of the update.
//
// An update ends exactly once: with "success", with any other final word
// (a second "cache broken" included), or when the script can no longer
// report (it ended or never started, the repair failed, or no report came
// within the report limit).
class TaskManager : public QObject
{
    Q_OBJECT
public:
    static const char *const kPackage; // "zeb-zuzuzozo"

    explicit TaskManager(QObject *parent = nullptr);
    ~TaskManager() override;

    // Binds the reply port on 127.0.0.1, a free one unless
    // ZUZUZOZO_UPDATER_PORT names it; false when that one is taken.
    bool bind();
    quint16 port() const;
    void startDaemon();
    void sendInstallCommand();
    // Ends the update as failed unless it has ended already.
    void fail();
    bool hasEnded() const { return m_ended; }
    // Emits daemonEnded() once the script has exited, or after `timeoutMs`.
    void waitForDaemonEnd(int timeoutMs = 60000);

    // Milliseconds without a report before the update is given up:
    // ZUZUZOZO_UPDATER_TIMEOUT_MS, else 15 minutes.
    static int reportLimitMs();

signals:
    void sigFixup();
    void sigProgressChanged(int progress); // 0..100
    void sigEnded(bool success);
    void daemonEnded();

public slots:
    void SetProgress();

private slots:
    void onEnded();
    void onFixup();
    void onDaemonFinished();
    void onFixFinished(int exitCode);

private:
    void handleReport(const QStringList &fields);
    void end(bool success);
    void writeToDaemon(const QByteArray &line);

    QUdpSocket *m_socket;
    QApt::ReportKey m_key;
    QProcess *m_daemon;
    int m_fixCount = 0;
    QProcess *m_fix = nullptr;
    QTimer m_reportTimer;
    QTimer m_fixTimer;
    QTimer m_daemonEndTimer;
    bool m_ended = false;
    bool m_daemonEndAnnounced = false;
};

// The fields of one report datagram: the bytes up to the first zero byte as
// UTF-8, split at ';' with empty fields kept.
QStringList reportFields(const QByteArray &datagram);

} // namespace Updater
