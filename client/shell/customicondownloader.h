#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

struct FetchAnswer;

// Fetches the navigation icons of the custom groups. Only http and https
// URLs are fetched, each bounded in size and time; an icon file is replaced
// only by a body that decodes as a picture, written through a temporary
// file. finished() comes once every download of a batch has reported, with
// the names given to start(); a new batch supersedes one still running,
// whose finished() then never comes. Nothing waits in a nested event loop,
// so the window can close at any time.
class CustomIconDownloader : public QObject
{
    Q_OBJECT
public:
    static const qint64 MaxIconBytes = 1024 * 1024;

    explicit CustomIconDownloader(QObject *parent = nullptr);
    ~CustomIconDownloader() override;

    // urls[i] is saved to paths[i].
    void start(const QStringList &urls, const QStringList &paths, const QStringList &names);
    bool isRunning() const { return pending > 0; }
    // Longest time one download may take (10 s by default).
    void setTimeout(int ms) { timeoutMs = ms; }

signals:
    void finished(QStringList names);

private:
    void abortAll();
    void fetch(const QString &url, const QString &path);
    void onFetched(const FetchAnswer &answer, const QString &path);
    void reported();

    QList<QPointer<QObject>> fetches; // deleting one abandons its download
    QStringList batchNames;
    int pending = 0;
    quint64 generation = 0; // a queued report of an older batch is dropped
    int timeoutMs = 10000;
};
