#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Reads the addresses of the store server and its companion servers from
// "ServerConfig.ini" in the application directory. The file is installed with
// the program and only read here; every read opens it anew, so the object
// keeps no state and any thread may use it.
class ServerConfig : public QObject
{
    Q_OBJECT
public:
    // Key numbers of a "ServerConfig%1" group.
    enum ServerConfigKey {
        ProjectName = 0,
        OnlineUrl = 1,          // heartbeat host of the network monitor
        OnlinePort = 2,         // heartbeat port, decimal text
        BaseUrl = 3,            // base address of the store server
        DataBaseUpdateUrl = 4,  // base address of the catalogue data archive
        ImageUpdateUrl = 5,     // base address of the picture archive
        UploadUrl = 6,
        RepoUrl = 7             // the store's package source; onlineUrl when empty
    };

    explicit ServerConfig(QObject *parent = nullptr);
    ~ServerConfig() override;

    // The value of key `type` in group "ServerConfig<group>"; empty for a
    // missing file, group or key, for a type outside 0..7, and when there is
    // no application directory yet.
    QString getValue(int type, int group) const;

    // Writes the first seven keys (not repoUrl) of group "ServerConfig<group>".
    void writeConfig(const QString &projectName, const QString &onlineUrl,
                     const QString &onlinePort, const QString &baseUrl,
                     const QString &dataBaseUpdateUrl, const QString &imageUpdateUrl,
                     const QString &uploadUrl, int group);

    // "ServerConfigAddr/serverConfigAddr", empty when missing.
    QString getServerConfigAddr() const;

    // The file all reads and writes go to; empty without an application
    // directory. A link there with an absolute target (the package links
    // /etc/zuzuzozo/ServerConfig.ini) is followed below ZUZUZOZO_ROOT.
    static QString configFilePath();
};

// The client's process-wide instance (it holds no state).
extern ServerConfig g_serverConfig;

// The number of the active server-configuration group; 0 at start, set to 1 by
// the REST client and the main window before they read.
extern std::atomic<int> g_serverConfigIndex;
