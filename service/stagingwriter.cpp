#include "service/stagingwriter.h"

#include <QThread>

StagingWriter::StagingWriter(QFile *file) : m_file(file), m_removed(!file->isOpen())
{
    file->setParent(this);
}

void StagingWriter::write(const QByteArray &chunk)
{
    if (m_error.isEmpty() && m_file->write(chunk) != chunk.size()) {
        noteError();
        emit failed(m_error);
    }
    emit written(chunk);
}

void StagingWriter::close(bool keep)
{
    if (m_error.isEmpty() && !m_file->flush())
        noteError();
    m_file->close();
    if (!keep || !m_error.isEmpty())
        removeFile();
    emit closed(m_error);
}

void StagingWriter::release(bool kept)
{
    m_file->close();
    if (!kept)
        removeFile();
    QThread::currentThread()->quit();
}

void StagingWriter::noteError()
{
    m_error = QStringLiteral("cannot write the archive: ") + m_file->errorString();
}

void StagingWriter::removeFile()
{
    // Once only: the name is free afterwards, and another download may take it.
    if (!m_removed)
        m_file->remove();
    m_removed = true;
}

#include "moc_stagingwriter.cpp"
