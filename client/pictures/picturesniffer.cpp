#include "client/pictures/picturesniffer.h"

#include <climits>
#include <cstring>

namespace PictureSniffer {

namespace {

const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);
const int kJpegBlockBytes = 64 * 2; // 8 x 8 coefficients of 16 bits

uchar byteAt(const KeptBytes &bytes, int i)
{
    return bytes.at(i);
}

int bigEndian16(const KeptBytes &bytes, int i)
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

// Asks a walk's GiveUp every kStepsPerAsk steps; once it said yes, says
// yes.
class Patience
{
public:
    explicit Patience(const GiveUp &giveUp)
        : m_giveUp(giveUp)
    {
    }

    bool over()
    {
        if (!m_over && m_giveUp && ++m_steps % kStepsPerAsk == 0)
            m_over = m_giveUp();
        return m_over;
    }

private:
    const GiveUp &m_giveUp;
    int m_steps = 0;
    bool m_over = false;
};

// Reads a frame header's payload of `length` bytes at `at`: the size, and the
// blocks every component keeps when the decoder buffers the whole picture
// (each component's blocks, rounded up to whole units of its sampling, as
// the decoder sizes its coefficient arrays). The number of components; 0
// when the header is damaged.
int readFrame(const KeptBytes &bytes, int at, int length, JpegLayout *layout)
{
    if (length < 6)
        return 0;
    const int height = bigEndian16(bytes, at + 1);
    const int width = bigEndian16(bytes, at + 3);
    const int components = byteAt(bytes, at + 5);
    if (components < 1 || components > 4 || length < 6 + 3 * components)
        return 0;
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
            return 0;
        blocks += roundUp((qint64(width) * h + 8 * hMax - 1) / (8 * hMax), h)
            * roundUp((qint64(height) * v + 8 * vMax - 1) / (8 * vMax), v);
    }
    layout->size = QSize(width, height);
    layout->coefficientBytes = blocks * kJpegBlockBytes;
    return components;
}

// The first marker after a scan's coded data: neither a stuffed zero nor a
// restart marker.
int afterScanData(const KeptBytes &bytes, int i, Patience &patience)
{
    const int n = bytes.size();
    while (i + 1 < n && !patience.over()) {
        i = bytes.indexOfFF(i);
        if (i + 1 >= n)
            return n;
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

namespace {

quint32 bigEndian32(const KeptBytes &bytes, int i)
{
    return quint32(bigEndian16(bytes, i)) << 16 | quint32(bigEndian16(bytes, i + 2));
}

int littleEndian16(const KeptBytes &bytes, int i)
{
    return byteAt(bytes, i) | byteAt(bytes, i + 1) << 8;
}

qint32 littleEndian32(const KeptBytes &bytes, int i)
{
    return qint32(quint32(littleEndian16(bytes, i)) | quint32(littleEndian16(bytes, i + 2)) << 16);
}

QSize positive(qint64 width, qint64 height)
{
    const bool valid = width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX;
    return valid ? QSize(int(width), int(height)) : QSize();
}

// One marker segment of a JPEG, from its first 0xFF to the end of its
// payload (and, for a scan, of its coded data); `to` is the end of the data
// when the segment runs past it.
struct Segment
{
    uchar marker;
    int from;
    int payload; // the first byte after the length field
    int to;
};

// Walks the markers from the start of the picture to its end marker (or the
// end of the data), handing every segment to `visit` until it returns false.
// False when the markers are damaged: a segment shorter than its length
// field (a decoder reads on where this walk would stop, so scans could hide
// behind it), a second start marker, or a stuffed zero outside a scan.
template<typename Visit>
bool walkJpeg(const KeptBytes &bytes, Visit visit, const GiveUp &giveUp = {})
{
    Patience patience(giveUp);
    const int n = bytes.size();
    int i = 2;
    while (i < n && !patience.over()) {
        const int from = i;
        while (i < n && byteAt(bytes, i) != 0xFF) // stray bytes, which decoders skip too
            ++i;
        while (i < n && byteAt(bytes, i) == 0xFF)
            ++i;
        if (i >= n)
            break;
        const uchar marker = byteAt(bytes, i++);
        if (marker == 0xD8 || marker == 0x00)
            return false;
        if (marker == 0xD9 || isStandalone(marker)) {
            if (!visit(Segment{marker, from, i, i}) || marker == 0xD9)
                break;
            continue;
        }
        if (i + 2 > n) {
            visit(Segment{marker, from, n, n});
            break;
        }
        const int length = bigEndian16(bytes, i);
        if (length < 2)
            return false;
        const int end = qMin(i + length, n);
        const int to = marker == 0xDA && i + length <= n ? afterScanData(bytes, end, patience) : end;
        if (!visit(Segment{marker, from, i + 2, to}) || end == n)
            break;
        i = to;
    }
    return true;
}

bool isJpegMetadata(uchar marker)
{
    return marker == 0xFE || (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE);
}

bool isPngMetadata(const QByteArray &type)
{
    return (uchar(type.at(0)) & 0x20) && type != "tRNS";
}

// Keeps every byte but the dropped runs, in order.
class SpanBuilder
{
public:
    explicit SpanBuilder(int maxDropped = 0)
        : m_maxDropped(maxDropped)
    {
    }

    // Whether more may be dropped.
    bool open() const { return m_out.dropped <= m_maxDropped; }

    void drop(int from, int to)
    {
        if (from > m_kept)
            m_out.spans << Span{m_kept, from - m_kept};
        m_kept = qMax(m_kept, to);
        ++m_out.dropped;
    }

    // A chunk kept that its decoder holds whole, of `length` bytes.
    void keepWhole(qint64 length) { m_out.largestWholeChunk = qMax(m_out.largestWholeChunk, length); }

    DecoderBytes finish(int size)
    {
        if (size > m_kept)
            m_out.spans << Span{m_kept, size - m_kept};
        return m_out;
    }

private:
    DecoderBytes m_out;
    int m_kept = 0;
    int m_maxDropped;
};

DecoderBytes jpegDecoderBytes(const QByteArray &bytes, int maxDropped, const GiveUp &giveUp)
{
    SpanBuilder builder(maxDropped);
    const bool intact = walkJpeg(KeptBytes(bytes), [&builder](const Segment &segment) {
        if (isJpegMetadata(segment.marker))
            builder.drop(segment.from, segment.to);
        return builder.open();
    }, giveUp);
    return intact ? builder.finish(bytes.size()) : SpanBuilder().finish(bytes.size());
}

DecoderBytes pngDecoderBytes(const QByteArray &bytes, int maxDropped, const GiveUp &giveUp)
{
    SpanBuilder builder(maxDropped);
    Patience patience(giveUp);
    const KeptBytes all(bytes);
    const qint64 n = bytes.size();
    qint64 at = 8;
    while (at + 12 <= n && builder.open() && !patience.over()) {
        const QByteArray type = QByteArray::fromRawData(bytes.constData() + at + 4, 4);
        const qint64 end = at + 12 + bigEndian32(all, int(at));
        if (isPngMetadata(type))
            builder.drop(int(at), int(qMin(end, n)));
        else if (type != "IDAT")
            builder.keepWhole(end - at - 12);
        if (type == "IEND")
            break;
        at = end;
    }
    return builder.finish(bytes.size());
}

// The logical screen. One with a zero side has no size of its own: the
// decoder then sizes the picture by its frames, which may lie anywhere, so
// such a picture declares none and is refused.
QSize gifSize(const KeptBytes &bytes)
{
    if (bytes.size() < 13)
        return QSize();
    return positive(littleEndian16(bytes, 6), littleEndian16(bytes, 8));
}

// A core header (12 bytes) has sides of 16 bits; later ones of 32, the
// height negative for a picture stored top row first.
QSize bmpSize(const KeptBytes &bytes)
{
    if (bytes.size() < 26)
        return QSize();
    if (littleEndian32(bytes, 14) == 12)
        return positive(littleEndian16(bytes, 18), littleEndian16(bytes, 20));
    return positive(littleEndian32(bytes, 18), qAbs(qint64(littleEndian32(bytes, 22))));
}

// The first frame header's size, as the decoder reads it.
QSize jpegFrameSize(const KeptBytes &bytes)
{
    JpegLayout layout;
    int segments = 0;
    bool found = false;
    const bool intact = walkJpeg(bytes, [&](const Segment &segment) {
        if (isFrameMarker(segment.marker))
            found = readFrame(bytes, segment.payload, segment.to - segment.payload, &layout) > 0;
        return !isFrameMarker(segment.marker) && segment.marker != 0xDA && ++segments < kMaxSegmentsBeforeFrame;
    });
    return intact && found ? positive(layout.size.width(), layout.size.height()) : QSize();
}

QSize pngSize(const KeptBytes &bytes)
{
    if (bytes.size() < 24 || bigEndian32(bytes, 12) != 0x49484452) // "IHDR"
        return QSize();
    return positive(bigEndian32(bytes, 16), bigEndian32(bytes, 20));
}

} // namespace

QSize declaredSize(const QByteArray &bytes, Format format)
{
    return declaredSize(KeptBytes(bytes), format);
}

QSize declaredSize(const KeptBytes &bytes, Format format)
{
    switch (format) {
    case Format::Png:
        return pngSize(bytes);
    case Format::Jpeg:
        return jpegFrameSize(bytes);
    case Format::Gif:
        return gifSize(bytes);
    case Format::Bmp:
        return bmpSize(bytes);
    case Format::Unknown:
        break;
    }
    return QSize();
}

namespace {

// The end of the data sub-blocks from `at` on (past their empty end block);
// the end of the data when they run past it.
int afterSubBlocks(const KeptBytes &bytes, int at)
{
    while (at < bytes.size() && bytes.at(at) != 0)
        at += 1 + bytes.at(at);
    return qMin(at + 1, bytes.size());
}

} // namespace

// The extensions before the first frame, read as Qt's reader reads them:
// a control or application extension starts with a block of the size its
// first byte says, even an empty one, and only then come data sub-blocks
// up to an empty one. The last control extension tells how the frame is
// disposed of (3: restore what was under it). One whose block is empty
// holds no flags, and Qt's reader takes them from whatever byte it read
// before: that disposal is unknown here and counted as the costliest.
bool gifRestoresUnderFirstFrame(const QByteArray &bytes, const GiveUp &giveUp)
{
    Patience patience(giveUp);
    const KeptBytes gif(bytes);
    if (formatOf(bytes) != Format::Gif || gif.size() < 13)
        return false;
    const uchar screenFlags = gif.at(10);
    int at = 13 + ((screenFlags & 0x80) ? 3 << ((screenFlags & 7) + 1) : 0);
    int disposal = 0;
    while (at + 2 < gif.size() && gif.at(at) == 0x21 && !patience.over()) {
        const uchar label = gif.at(at + 1);
        const int block = at + 2;
        if (label == 0xF9)
            disposal = gif.at(block) == 0 ? 3 : block + 1 < gif.size() ? gif.at(block + 1) >> 2 & 7 : 0;
        const bool firstBlockOfItsOwn = label == 0xF9 || label == 0xFF;
        at = afterSubBlocks(gif, firstBlockOfItsOwn ? block + 1 + gif.at(block) : block);
    }
    return disposal == 3;
}

DecoderBytes decoderBytes(const QByteArray &bytes, Format format, int maxDropped, const GiveUp &giveUp)
{
    if (format == Format::Jpeg)
        return jpegDecoderBytes(bytes, maxDropped, giveUp);
    if (format == Format::Png)
        return pngDecoderBytes(bytes, maxDropped, giveUp);
    return SpanBuilder().finish(bytes.size());
}


// Counts every scan. A second frame header or a scan before the frame makes
// the layout invalid, and so do damaged markers. The decoder decides at the
// first scan whether it keeps every coefficient: when the frame is
// progressive or that scan names fewer components than the frame. Several
// scans of a sequential frame are counted as keeping them too.
JpegLayout jpegLayout(const QByteArray &bytes)
{
    return formatOf(bytes) == Format::Jpeg ? jpegLayout(KeptBytes(bytes)) : JpegLayout();
}

JpegLayout jpegLayout(const KeptBytes &bytes, const GiveUp &giveUp)
{
    JpegLayout layout;
    if (bytes.size() < 3 || bytes.at(0) != 0xFF || bytes.at(1) != 0xD8 || bytes.at(2) != 0xFF)
        return layout;
    int components = 0, firstScanComponents = 0;
    bool frame = false, intact = true;
    const bool walked = walkJpeg(bytes, [&](const Segment &segment) {
        if (isFrameMarker(segment.marker)) {
            components = frame ? 0 : readFrame(bytes, segment.payload, segment.to - segment.payload, &layout);
            intact = components > 0;
            frame = true;
            layout.progressive = isProgressiveFrame(segment.marker);
        } else if (segment.marker == 0xDA) {
            intact = frame;
            if (++layout.scans == 1 && segment.payload < segment.to)
                firstScanComponents = byteAt(bytes, segment.payload);
        }
        return intact;
    }, giveUp);
    if (!walked || !intact)
        return JpegLayout();
    layout.valid = frame;
    layout.buffersCoefficients = layout.progressive || layout.scans > 1 || firstScanComponents < components;
    return layout;
}

} // namespace PictureSniffer
