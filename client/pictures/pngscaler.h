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
namespace PngScaler {

QImage read(QIODevice *device, const QSize &target, int maxSide, QString *error);

} // namespace PngScaler
