#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

// Writes a staging file on a thread of its own, so that a slow disk (page
// cache writeback on close, freeing a large file on removal) never holds up
// the thread that answers the bus. Fed through queued calls; it reports
// every chunk it has taken care of (handing it back, so its memory can be
// filled again rather than freed), and once only, that it is done.
class StagingWriter : public QObject
{
    Q_OBJECT
public:
    // Takes over `file`, open for writing (one that could not be opened is
    // never removed: its name is not its own).
    explicit StagingWriter(QFile *file);

public slots:
    void write(const QByteArray &chunk);
    // Flushes and closes the file; removes it unless `keep` and all went well.
    void close(bool keep);
    // Removes the file unless `kept`, then ends the thread it runs on.
    void release(bool kept);

signals:
    void written(const QByteArray &chunk);
    // The first write that failed; later chunks are dropped.
    void failed(const QString &error);
    void closed(const QString &error);

private:
    void noteError();
    void removeFile();

    QFile *m_file;
    QString m_error;
    bool m_removed;
};
