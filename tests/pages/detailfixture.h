#pragma once

#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <memory>

class QTimer;
class QWidget;

// Answers every modal dialog that opens while it lives: records the texts of
// its labels (joined by "|") and accepts it.
class DialogResponder : public QObject
{
public:
    explicit DialogResponder(QObject *parent = nullptr);
    QStringList dialogs;

private:
    void answer();
    QTimer *timer;
};

// The detail page's surroundings: a temporary root whose server
// configuration points at a running sample store server, the package engine
// kept away from the real system, and the embedded pictures.
class DetailFixture
{
public:
    bool setUp(QString *problem);

    SampleServer server{QStringList{QStringLiteral("--no-repo")}};
    std::unique_ptr<TestEnv::TempRoot> root;

    static const QString rest;  // REST prefix of every request path
    // The queries of every logged request to a REST path ("/software/...").
    QList<QUrlQuery> requests(const QString &restPath) const;
    // Whether a logged request to the path has all these query items.
    // Requests on separate connections may reach the server in any order, so
    // the tests look for a request by what it asks, never by its place.
    bool hasRequest(const QString &restPath, const QList<QPair<QString, QString>> &items) const;
    // Waits until at least `count` requests to the path are logged.
    bool waitForRequests(const QString &restPath, int count, int timeoutMs = 60000) const;
    // The form bodies of the logged POSTs to a REST path.
    QList<QUrlQuery> postBodies(const QString &restPath) const;

    // The server's detail reply of an app, with fields of "result" replaced.
    QJsonObject detailReply(const QString &id, const QJsonObject &changes = {}) const;
    // Answers every detail request with this reply.
    bool serveDetail(const QJsonObject &reply);
};

// The log lines of the test process while recording: start() installs the
// recorder and forgets earlier lines, stop() puts the default handler back.
namespace LogLines {
void start();
void stop();
bool contain(const QString &part);
} // namespace LogLines
