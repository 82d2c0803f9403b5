#pragma once

#include <QByteArray>
#include <QString>

// A picture the user chose to send along with a feedback. The file is read
// once, when it is chosen: opened without following a link and without
// waiting (a FIFO or a device is refused, never waited on), checked as a
// regular file of at most `maxBytes` bytes and decoded as a picture of a
// bounded size. What is sent later is these bytes, under the file's base
// name, whatever becomes of the path meanwhile.
struct PictureAttachment
{
    enum Problem {
        None,
        Unreadable, // missing, a link, not a regular file, or no read permission
        TooLarge,   // more bytes than allowed
        NotPicture, // does not decode, or declares more pixels than allowed
    };

    static PictureAttachment read(const QString &path, qint64 maxBytes);

    Problem problem = Unreadable;
    QString name;
    QByteArray bytes;
};
