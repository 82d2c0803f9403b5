#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Reads a PNG row by row and averages its pixels straight into a picture of
// `target` size (AreaScaler), so a large picture is never held at its full
// size: the memory needed follows the target, not the source. Interlaced pictures are
// read pass by pass the same way. Reading stops once the last row has
// arrived: compressed data after it (any amount) is never inflated.
// `target` must not be larger than the picture on either side; an invalid
// `target` reads the picture at its own size. A null image, with `error` set,
// when the data is no PNG, is damaged or is larger than `maxSide` on a side.
// Every buffer the PNG library allocates is counted: it may hold its rows
// (kLibraryBytesPerColumn bytes a column of the picture) and
// kLibraryWorkingBytes besides (the inflate window and its tables, the
// block being read, small chunks); an allocation beyond that fails and so
// does the read. Whatever a chunk declares, it is never held whole beyond
// that.
namespace PngScaler {

const qint64 kLibraryWorkingBytes = 256 * 1024;
// Two rows of up to 8 bytes a pixel (16-bit samples with alpha).
const qint64 kLibraryBytesPerColumn = 16;
// The largest chunk but image data the library reads; a palette holds
// at most 768 bytes, and no other chunk a decoder reads is larger.
const qint64 kMaxChunkBytes = 64 * 1024;

QImage read(QIODevice *device, const QSize &target, int maxSide, QString *error);

} // namespace PngScaler
