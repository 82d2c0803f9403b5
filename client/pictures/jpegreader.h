#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QIODevice;

// Decodes a JPEG with the JPEG library itself, so that the decode can be
// stopped anywhere: the library asks `Limits::cut` at every row of every
// pass, also once it has read all its data (a few bytes can declare a
// picture that takes the decoder a long time). The decoder is held to what
// the gate judged of the same bytes: another frame size, more scans, or
// coefficients kept where the gate saw none, or more than allowed, end the
// decode with an error.
namespace JpegReader {

struct Limits
{
    QSize frame;                    // the frame's size as the gate read it
    int maxScans = 0;               // the scans the gate counted
    qint64 maxCoefficientBytes = 0; // what the decoder may keep for the whole picture
    // What the library may hold beside them (tables, rows): its own memory
    // limit is the two together.
    qint64 maxWorkingBytes = 4 * 1024 * 1024;
    // Why the decode is to stop now; empty while it may go on.
    std::function<QString()> cut;
};

// The picture at `eighths` / 8 of its size (1 to 8, rounded up as the
// library does), read from `device`: RGB32, or Grayscale8 for a grey JPEG.
// A null image, with `error` set, when it does not decode, is beyond
// `limits` or was cut.
QImage read(QIODevice *device, int eighths, const Limits &limits, QString *error);

// The picture at its full size, one row at a time from the top, so that it
// is never held whole: `started` gets its size before the first row, `row`
// each row's opaque pixels (valid during the call). False, with `error`
// set, where read() gives a null image.
bool readRows(QIODevice *device, const Limits &limits, const std::function<void(const QSize &)> &started,
              const std::function<void(int y, const QRgb *pixels)> &row, QString *error);

} // namespace JpegReader
