#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// A picture the user chose to send along with a feedback. The file is read
// once, when it is chosen: opened without following a link and without
// waiting (a FIFO or a device is refused, never waited on) and checked as a
// regular file of at most `maxBytes` bytes; then checkLater() decodes it as
// a picture within the picture budget, on the picture worker. What is sent
// later is these bytes, under the file's base name, whatever becomes of the
// path meanwhile.
struct PictureAttachment
{
    enum Problem {
        None,
        Unreadable, // missing, a link, not a regular file, or no read permission
        TooLarge,   // more bytes than allowed
        NotPicture, // does not decode, or declares more pixels than allowed
    };

    // The file's bytes, not yet known to be a picture.
    static PictureAttachment read(const QString &path, qint64 maxBytes);
    // Decodes a picture read() took off the calling thread; `done` gets it
    // back later on the receiver's thread (NotPicture, without its bytes,
    // when it does not decode within the budget), and not at all once the
    // receiver is gone.
    static void checkLater(const PictureAttachment &picture, QObject *receiver,
                           std::function<void(const PictureAttachment &)> done);

    Problem problem = Unreadable;
    QString path;
    QString name;
    QByteArray bytes;
};
