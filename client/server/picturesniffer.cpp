#include "client/server/picturesniffer.h"

#include <cstring>

namespace PictureSniffer {

namespace {

const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);
const int kJpegBlockBytes = 64 * 2; // 8 x 8 coefficients of 16 bits

uchar byteAt(const QByteArray &bytes, int i)
{
    return uchar(bytes.at(i));
}

int bigEndian16(const QByteArray &bytes, int i)
{
    return byteAt(bytes, i) << 8 | byteAt(bytes, i + 1);
}

// SOF0-SOF15 but DHT, JPG and DAC.
bool isFrameMarker(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressiveFrame(uchar marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

bool isStandalone(uchar marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

qint64 roundUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

// Reads a frame header's payload of `length` bytes at `at`: the size, and the
// blocks every component keeps when the decoder buffers the whole picture
// (each component's blocks, rounded up to whole units of its sampling).
bool readFrame(const QByteArray &bytes, int at, int length, JpegLayout *layout)
{
    if (length < 6)
        return false;
    const int height = bigEndian16(bytes, at + 1);
    const int width = bigEndian16(bytes, at + 3);
    const int components = byteAt(bytes, at + 5);
    if (components < 1 || components > 4 || length < 6 + 3 * components)
        return false;
    int hMax = 1, vMax = 1;
    for (int c = 0; c < components; ++c) {
        const uchar sampling = byteAt(bytes, at + 7 + 3 * c);
        hMax = qMax(hMax, sampling >> 4);
        vMax = qMax(vMax, sampling & 15);
    }
    qint64 blocks = 0;
    for (int c = 0; c < components; ++c) {
        const uchar sampling = byteAt(bytes, at + 7 + 3 * c);
        const int h = sampling >> 4, v = sampling & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return false;
        blocks += roundUp((qint64(width) * h + 8 * hMax - 1) / (8 * hMax), h)
            * roundUp((qint64(height) * v + 8 * vMax - 1) / (8 * vMax), v);
    }
    layout->size = QSize(width, height);
    layout->coefficientBytes = blocks * kJpegBlockBytes;
    return true;
}

// The first marker after a scan's coded data: neither a stuffed zero nor a
// restart marker.
int afterScanData(const QByteArray &bytes, int i)
{
    const char *data = bytes.constData();
    const int n = bytes.size();
    while (i + 1 < n) {
        const void *ff = std::memchr(data + i, 0xFF, size_t(n - i - 1));
        if (!ff)
            return n;
        i = int(static_cast<const char *>(ff) - data);
        const uchar next = byteAt(bytes, i + 1);
        if (next == 0xFF)
            ++i;
        else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            i += 2;
        else
            return i;
    }
    return n;
}

} // namespace

Format formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith(kPngMagic))
        return Format::Png;
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Format::Gif;
    if (bytes.startsWith("BM") && bytes.size() >= 26)
        return Format::Bmp;
    return Format::Unknown;
}

QByteArray readerFormat(Format format)
{
    switch (format) {
    case Format::Png:
        return "png";
    case Format::Jpeg:
        return "jpeg";
    case Format::Gif:
        return "gif";
    case Format::Bmp:
        return "bmp";
    case Format::Unknown:
        break;
    }
    return QByteArray();
}

// Walks the markers from the start of the picture to its end marker (or the
// end of the data), counting every scan. A second frame header or a scan
// before the frame makes the layout invalid.
JpegLayout jpegLayout(const QByteArray &bytes)
{
    JpegLayout layout;
    if (formatOf(bytes) != Format::Jpeg)
        return layout;
    bool frame = false;
    const int n = bytes.size();
    int i = 2;
    while (i < n) {
        while (i < n && byteAt(bytes, i) != 0xFF) // stray bytes, which decoders skip too
            ++i;
        while (i < n && byteAt(bytes, i) == 0xFF)
            ++i;
        if (i >= n)
            break;
        const uchar marker = byteAt(bytes, i++);
        if (marker == 0xD9)
            break;
        if (isStandalone(marker))
            continue;
        if (marker == 0xD8 || marker == 0x00)
            return JpegLayout();
        if (i + 2 > n)
            break;
        const int length = bigEndian16(bytes, i);
        if (length < 2 || i + length > n)
            break;
        if (isFrameMarker(marker)) {
            if (frame || !readFrame(bytes, i + 2, length - 2, &layout))
                return JpegLayout();
            frame = true;
            layout.progressive = isProgressiveFrame(marker);
        }
        i += length;
        if (marker == 0xDA) {
            if (!frame)
                return JpegLayout();
            ++layout.scans;
            i = afterScanData(bytes, i);
        }
    }
    layout.valid = frame;
    return layout;
}

} // namespace PictureSniffer
