#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

// Every picture from outside (the store server, the data archives) is
// decoded only when its header declares at most kMaxPixels pixels and at most
// kMaxSide on either side: a few kilobytes of compressed data can declare a
// picture of gigabytes. The header is read by our own code (never by a
// decoder) before anything is decoded, on a worker thread: finding the
// declared size of a JPEG may walk all of its bytes.
//
// Only PNG, JPEG, GIF and BMP are decoded, told apart by their first bytes:
// their decoders allocate what the header declares. Pictures that are
// decoded in full (GIF, BMP) have a smaller budget; a JPEG is refused when it
// has more than kMaxJpegScans scans, or when its decoder keeps the
// coefficients of the whole picture (a progressive frame, several scans, or
// a first scan naming fewer components than the frame) and they exceed
// kMaxCoefficientBytes. The gate judges the bytes the decoder reads, and
// the JPEG decoder is held to what it judged. A picture is never held larger
// than kMaxDecodedPixels, whatever size is asked for: a PNG or JPEG is
// averaged into its smaller size row by row as it decodes. Decoders never see a
// picture's text and metadata chunks (which they would inflate or keep): a
// picture of more than 1024 of them is refused; the rest of the picture is
// read in place, never copied. Every buffer a decode holds besides the
// picture's bytes (the decoded picture, a JPEG's coefficients and the
// library's rows, the sums of the shrinking, Qt's GIF and BMP pictures) is
// counted against kMaxDecodeBytes: what the size bounds fix, once, in the
// code; what varies with the picture (a JPEG's coefficients, the copy a
// GIF's reader keeps), by the gate before the decode starts. A decode that
// has used kDecodeCpuMs of processor time, the gate's walk of the picture
// included, or that runs while the application ends, is cut short and
// gives nothing; so is the gate alone (refusal()) after that time.
namespace PictureBudget {

const qint64 kMaxPixels = 16777216; // 4096 x 4096
const int kMaxSide = 8192;
const qint64 kMaxFullPixels = 4194304; // 2048 x 2048, 16 MiB decoded
const int kMaxJpegScans = 32;          // a progressive JPEG usually has about 10
const qint64 kMaxDecodeBytes = 32 * 1024 * 1024;
const qint64 kMaxDecodedPixels = 1048576; // 1024 x 1024, 4 MiB
// What the JPEG library holds besides the coefficients (its tables and the
// rows of its output passes, up to 8192 pixels wide), with our row and the
// sums of the shrinking.
const qint64 kJpegWorkingBytes = 4 * 1024 * 1024;
// What is left for the coefficients beside the decoded picture: a
// progressive 3840x2160 screenshot in 4:2:0 keeps 24,883,200 bytes of them,
// a 2560x1440 one in 4:4:4 22,118,400.
const qint64 kMaxCoefficientBytes = kMaxDecodeBytes - kMaxDecodedPixels * 4 - kJpegWorkingBytes;
const int kDecodeCpuMs = 2000;

bool fits(const QSize &declared);
// The size the gate judges the picture in `bytes` by: what its decoder reads
// (for a JPEG, its frame wherever it lies); invalid when the picture is
// refused before its size is read. Walks the whole picture: work for a
// worker.
QSize declaredSize(const QByteArray &bytes);
// Why `bytes` are no picture within the budget; empty when they are one.
QString refusal(const QByteArray &bytes);
// Whether `bytes` are a picture within the budget.
bool acceptable(const QByteArray &bytes);

// The picture, scaled to fit within `fit` (keeping its aspect ratio) when
// `fit` is a valid size; a null image, with a warning naming
// `origin`, when it is beyond the budget, does not say its size or does not
// decode.
QImage decode(const QByteArray &bytes, const QSize &fit = QSize(), const QString &origin = QString());
QImage decodeFile(const QString &path, const QSize &fit = QSize());

// `image` scaled smoothly to `size`, as QImage::scaled does. Qt splits the
// smooth scaling of a large picture among the threads of its global pool
// and, in this Qt, waits for them in a way that can write to the caller's
// stack after it has returned; on a thread of that pool it scales alone. So
// a large picture is scaled on one of them while this thread waits. Every
// smooth scaling of the program goes through here.
QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);
QPixmap smoothScaled(const QPixmap &pixmap, const QSize &size, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);

// decode() on one of two worker threads (a slow picture holds one of them,
// the others go on on the second); `done` runs later on
// the calling thread, which must be the receiver's, and not at all once the
// receiver is gone.
void decodeLater(const QByteArray &bytes, const QSize &fit, QObject *receiver,
                 std::function<void(const QImage &)> done, const QString &origin = QString());
// decodeLater() to the size that covers `area` (the judged size scaled as
// by Qt::KeepAspectRatioByExpanding): the size is read on the worker too,
// since finding it may walk the whole picture.
void decodeCoveringLater(const QByteArray &bytes, const QSize &area, QObject *receiver,
                         std::function<void(const QImage &)> done);
// decodeFile() the same way: the file is read on the worker too.
void decodeFileLater(const QString &path, const QSize &fit, QObject *receiver,
                     std::function<void(const QImage &)> done);
// refusal() the same way: the gate walks the whole picture (up to 16 MiB of
// markers or chunks), which is work for a worker, not the window's thread.
// The verdict on an accepted picture is kept while the bytes are held
// elsewhere too: a decode of those very bytes (shared, not a copy) takes it
// rather than walk them again.
void refusalLater(const QByteArray &bytes, QObject *receiver, std::function<void(const QString &)> done);
// Whether `path` names a picture shipped inside the program (":/..."),
// which is small and ours, so it may be read on the spot.
bool isShipped(const QString &path);

} // namespace PictureBudget
