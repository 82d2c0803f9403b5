/*
 * Reads a chosen picture file into memory and later tests that it decodes. read() opens the path
 * once and makes its checks on that descriptor, so the file checked is the file read; bytes are
 * kept only when there is no problem. checkLater() then hands the same picture back, or a refusal
 * in its place.
 */
#include "client/shell/pictureattachment.h"

#include "client/pictures/picturebudget.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Up to `limit` + 1 bytes of a regular file, so that a file that grew after
// the check still shows as too large.
bool readRegularFile(int fd, qint64 limit, QByteArray *bytes, PictureAttachment::Problem *problem)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = PictureAttachment::Unreadable;
        return false;
    }
    if (st.st_size > limit) {
        *problem = PictureAttachment::TooLarge;
        return false;
    }
    // With a limit of 10, a file that grew to 15 bytes after fstat() yields 11 here, and 11 > 10
    // gives TooLarge.
    bytes->resize(int(limit + 1));
    qint64 total = 0;
    while (total < limit + 1) {
        const ssize_t got = ::read(fd, bytes->data() + total, size_t(limit + 1 - total));
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *problem = PictureAttachment::Unreadable;
            return false;
        }
        total += got;
    }
    // Drops the unused end of the buffer, which was sized for the limit and not for the file.
    bytes->truncate(int(total));
    *problem = total > limit ? PictureAttachment::TooLarge : PictureAttachment::None;
    return *problem == PictureAttachment::None;
}

} // namespace

PictureAttachment PictureAttachment::read(const QString &path, qint64 maxBytes)
{
    // Starts out as Unreadable, so a failed open can return it as it is.
    PictureAttachment picture;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat() then refuses
    // it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        qWarning() << "feedback picture not opened:" << path << strerror(errno);
        return picture;
    }
    readRegularFile(fd, maxBytes, &picture.bytes, &picture.problem);
    ::close(fd);
    if (picture.problem != None) {
        qWarning() << "feedback picture refused:" << path << picture.problem;
        picture.bytes.clear();
        return picture;
    }
    picture.path = path;
    picture.name = QFileInfo(path).fileName();
    return picture;
}

void PictureAttachment::checkLater(const PictureAttachment &picture, QObject *receiver,
                                   std::function<void(const PictureAttachment &)> done)
{
    // The decoded image serves only as proof. The picture is captured by copy, since the caller's
    // own may be gone when the callback runs.
    PictureBudget::decodeLater(picture.bytes, QSize(), receiver, [picture, done](const QImage &decoded) {
        if (!decoded.isNull())
            return done(picture);
        qWarning() << "feedback picture refused:" << picture.path << NotPicture;
        PictureAttachment refused;
        refused.problem = NotPicture;
        refused.path = picture.path;
        done(refused);
    }, picture.path);
}
