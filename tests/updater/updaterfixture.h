#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "tests/support/testenv.h"

// One updater run's surroundings: a temporary root whose application
// directory holds stand-ins for the package script (standin-daemon.py), the
// repair script and the client (the stand-in client program), a dpkg status
// with the store package, a free reply port, and the stub launcher in place
// of pkexec. The stand-ins note what happens to them in events().
class UpdaterFixture
{
public:
    UpdaterFixture();
    ~UpdaterFixture();

    bool isValid() const { return m_valid; }
    TestEnv::TempRoot &root() { return m_root; }
    QString appDir() const { return m_root.appDir(); }
    int port() const { return m_port; }
    static QString standInClientProgram();
    // A UDP port on 127.0.0.1 that was free a moment ago.
    static int freeUdpPort();

    void setInstalledVersion(const QString &version);
    // A launcher that refuses (exits 127) in place of the stub.
    void useRefusingLauncher();

    // What the stand-in script read after its key line, the key and the
    // port of the socket it reports from.
    QByteArray daemonStdin() const;
    QByteArray daemonKey() const;
    QByteArray daemonSourcePort() const;
    QStringList events() const;
    // Pids of every stand-in client that started, in order.
    QList<qint64> clientStarts() const;

    // Starts `program` (default: the application directory's client) and
    // waits for its READY line.
    QProcess *startClient(const QString &program = QString(), const QStringList &env = {});

private:
    TestEnv::TempRoot m_root;
    bool m_valid = false;
    int m_port = 0;
    QList<QProcess *> m_clients;
    QStringList m_setVars;
};

// Answers every modal message box that opens with its first button and
// remembers what it showed.
class BoxWatcher : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString text, title;
        QStringList buttons;
    };
    explicit BoxWatcher(QObject *parent = nullptr);
    QList<Box> boxes;

private:
    void poll();
    QTimer m_timer;
};
