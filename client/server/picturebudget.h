#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

// Every picture from outside (the store server, the data archives) is
// decoded only when its header declares at most kMaxPixels pixels and at most
// kMaxSide on either side: a few kilobytes of compressed data can declare a
// picture of gigabytes. The header is read before anything is decoded.
namespace PictureBudget {

const qint64 kMaxPixels = 16777216; // 4096 x 4096
const int kMaxSide = 8192;

bool fits(const QSize &declared);
// The declared size of the picture in `bytes`, read from its header alone;
// invalid when the header does not say.
QSize declaredSize(const QByteArray &bytes);
// Whether `bytes` declare a picture within the budget.
bool acceptable(const QByteArray &bytes);

// The picture, scaled to fit within `fit` (keeping its aspect ratio) when
// `fit` is a valid size; a null image, with a warning naming
// `origin`, when it is beyond the budget, does not say its size or does not
// decode.
QImage decode(const QByteArray &bytes, const QSize &fit = QSize(), const QString &origin = QString());
QImage decodeFile(const QString &path, const QSize &fit = QSize());

// decode() on a worker thread (one at a time, so the pictures in flight
// never hold more than one budget's worth of pixels); `done` runs later on
// the calling thread, which must be the receiver's, and not at all once the
// receiver is gone.
void decodeLater(const QByteArray &bytes, const QSize &fit, QObject *receiver,
                 std::function<void(const QImage &)> done);
// decodeFile() the same way: the file is read on the worker too.
void decodeFileLater(const QString &path, const QSize &fit, QObject *receiver,
                     std::function<void(const QImage &)> done);
// Whether `path` names a picture shipped inside the program (":/..."),
// which is small and ours, so it may be read on the spot.
bool isShipped(const QString &path);

} // namespace PictureBudget
