#pragma once

// A temporary root with libapt isolated in it, the sample store's apt
// repository in its sources, and a temporary home for the download directory.
#include "client/package/qapt/aptconfig.h"
#include "tests/support/aptroot.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QScopedPointer>
#include <QString>

struct DownloadFixture
{
    QScopedPointer<TestEnv::TempRoot> root;
    QScopedPointer<TestApt::AptRoot> apt;
    SampleServer server;
    QString home;
    QByteArray oldHome;

    ~DownloadFixture()
    {
        if (!oldHome.isEmpty())
            qputenv("HOME", oldHome);
    }

    // The sources line of the sample repository, trusted or not.
    QString sampleSource(bool trusted = true) const
    {
        return QStringLiteral("deb %1%2 ./")
            .arg(trusted ? QStringLiteral("[trusted=yes] ") : QString(), server.aptRepoUrl());
    }

    // The path under which apt asks the sample repository for a package file.
    static QString repoPath(const QString &fileName)
    {
        return QStringLiteral("/repo/./") + fileName;
    }

    QString downloadDir() const { return home + QStringLiteral("/.zebpkg"); }

    bool setUp(QString *problem)
    {
        root.reset(new TestEnv::TempRoot);
        home = root->root() + QStringLiteral("/home/user");
        QDir().mkpath(home);
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        if (!server.start(60000) || server.aptRepoUrl().isEmpty()) {
            *problem = QStringLiteral("sample server with repository did not start");
            return false;
        }
        apt.reset(new TestApt::AptRoot(root->root()));
        if (!apt->prepare({sampleSource()})) {
            *problem = QStringLiteral("apt root not prepared");
            return false;
        }
        QByteArray out;
        if (!apt->update(false, &out)) {
            *problem = QString::fromUtf8(out);
            return false;
        }
        if (!QApt::initAptConfig()) {
            *problem = QStringLiteral("libapt did not initialise");
            return false;
        }
        server.clearLog();
        return true;
    }

    // Paths of the requests the server saw since the last clear.
    QStringList requestedPaths() const
    {
        QStringList paths;
        const QJsonArray log = server.requestLog();
        for (const QJsonValue &entry : log)
            paths << entry.toObject().value(QStringLiteral("path")).toString();
        return paths;
    }
};
