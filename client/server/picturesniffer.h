#pragma once

#include <QByteArray>
#include <QSize>

// Tells what a picture from outside is by its first bytes, never by a file
// name or a content type, and reads the structure of a JPEG before any
// decoder sees it. Only formats whose decoder allocates what the header
// declares are known here: a container such as an icon file declares one
// size in its directory and may hold a picture of any other size.
namespace PictureSniffer {

enum class Format { Unknown, Png, Jpeg, Gif, Bmp };

Format formatOf(const QByteArray &bytes);
// The name Qt's image reader knows the format by; empty for Unknown.
QByteArray readerFormat(Format format);

// What a JPEG costs to decode, from its markers alone.
struct JpegLayout
{
    bool valid = false;        // a frame header before the first scan, one frame only
    QSize size;                // as the frame header declares it
    bool progressive = false;
    int scans = 0;             // start-of-scan markers in the whole file
    qint64 coefficientBytes = 0; // what the decoder keeps when the picture has several scans
};

JpegLayout jpegLayout(const QByteArray &bytes);

} // namespace PictureSniffer
