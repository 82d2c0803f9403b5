/*
 * Builds PNG, GIF, icon and JPEG files byte by byte, most of them small on disk but costly or
 * misleading to decode, for tests of the limits on picture decoding. Small writers for integers,
 * PNG chunks and JPEG segments lie at the bottom; builders for one kind of file combine them, and
 * several others start from a finished picture and splice bytes into it, relying on its exact
 * layout. budgetBreakers() gathers the results into one labelled list. The functions keep no state
 * between calls.
 */
#include "tests/support/craftedpictures.h"

#include "client/pictures/picturebudget.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

#include <zlib.h>

namespace CraftedPictures {

namespace {

// The marker that opens a JPEG scan. Inside coded data a 0xFF byte is followed by 0x00 or a
// restart marker, so this pair does not turn up there by chance.
const QByteArray kScanStart("\xFF\xDA", 2);

// What `input` compresses to in `stream`, with `flush`.
QByteArray deflated(z_stream &stream, const QByteArray &input, int flush)
{
    // The cast is for zlib's non-const pointer; deflate() does not write to its input.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    QByteArray out;
    char block[65536];
    // A completely filled block means more output may be waiting, so the loop ends only when room
    // is left over. The stream keeps its state between calls, and the pieces returned join into
    // one zlib stream.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(block);
        stream.avail_out = sizeof block;
        deflate(&stream, flush);
        out.append(block, int(sizeof block - stream.avail_out));
    } while (stream.avail_out == 0);
    return out;
}

} // namespace

// The highest byte comes first: 258 gives 00 00 01 02. JPEG code takes right(2) of this for its
// 16-bit fields.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// Keeps the lowest `bytes` bytes, 1 to 4 of them, and drops the rest: 4096 in two bytes is 00 10.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char(value >> (8 * i));
    return out;
}

// The length counts the data alone, while the checksum covers type and data. A chunk is thus 12
// bytes longer than its data.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray typed = type + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc);
}

// fillRow gets the row number and room for 3 * width bytes. The buffer is reused, so bytes it
// leaves alone keep the value of the row before. tailMiB adds that many MiB of zeros, once
// unpacked, behind the last row in the same IDAT. rowsEnd receives the file offset where the
// compressed rows end.
QByteArray rgbPng(int width, int height, const RowFiller &fillRow, int tailMiB, int *rowsEnd)
{
    z_stream stream{};
    deflateInit(&stream, 6);
    QByteArray idat;
    QByteArray row(1 + 3 * width, '\0');
    for (int y = 0; y < height; ++y) {
        row[0] = '\0'; // no filter
        fillRow(y, row.data() + 1);
        idat += deflated(stream, row, Z_NO_FLUSH);
    }
    // A full flush ends the rows on a byte boundary and clears the compressor's history, so a file
    // cut at this point still holds all rows and the tail can follow independently.
    idat += deflated(stream, QByteArray(), Z_FULL_FLUSH);
    const int rowsBytes = idat.size();
    // One MiB is compressed once and its bytes are repeated. This works because a full flush lies
    // on both sides, so the block refers to nothing before it. A large tail costs little time and
    // few bytes to make.
    const QByteArray zeros = tailMiB > 0 ? deflated(stream, QByteArray(1024 * 1024, '\0'), Z_FULL_FLUSH) : QByteArray();
    for (int i = 0; i < tailMiB; ++i)
        idat += zeros;
    idat += deflated(stream, QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    const QByteArray ihdr = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray head = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    // The 8 bytes are the length and type of the IDAT chunk. The signature and IHDR take 8 + 25 =
    // 33 bytes, so the compressed data starts at offset 41.
    if (rowsEnd)
        *rowsEnd = head.size() + 8 + rowsBytes;
    return head + pngChunk("IDAT", idat) + pngChunk("IEND", QByteArray());
}

// All bytes of all rows are equal, so even a large picture compresses to very little.
QByteArray flatPng(int width, int height, int tailMiB)
{
    return rgbPng(width, height, [width](int, char *rgb) { std::fill(rgb, rgb + 3 * width, '\x40'); }, tailMiB);
}

// A single-entry icon file. The picture starts at 22, after the 6-byte header and one 16-byte
// entry. The entry's fixed bytes do not follow the picture, whose real size may be quite
// different.
QByteArray iconAround(const QByteArray &picture, int type)
{
    return littleEndian(0, 2) + littleEndian(quint32(type), 2) + littleEndian(1, 2)
        + QByteArray("\x10\x10\x00\x00\x01\x00\x20\x00", 8) + littleEndian(quint32(picture.size()), 4)
        + littleEndian(22, 4) + picture;
}

// Screen and frame sizes are written independently, in 16 bits each, and the image data stays the
// same few bytes whatever they say. Without the control block the frame's ',' is at offset 19,
// which the GIF builders below rely on.
QByteArray gif(const QSize &screen, const QSize &frame, bool transparent)
{
    const QByteArray control = transparent ? QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8) : QByteArray();
    return QByteArray("GIF89a") + littleEndian(quint32(screen.width()), 2) + littleEndian(quint32(screen.height()), 2)
        + QByteArray("\x80\x00\x00\xff\x00\x00\x00\x00\xff", 9) + control + ',' + littleEndian(0, 2)
        + littleEndian(0, 2) + littleEndian(quint32(frame.width()), 2) + littleEndian(quint32(frame.height()), 2)
        + QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

QByteArray jpeg(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Has to be set before write(), which does the encoding.
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Copies the last scan `times` more times ahead of the two-byte end marker, so scanCount() grows
// by exactly `times`. The input must contain a scan and end with that marker.
QByteArray withRepeatedScan(const QByteArray &jpeg, int times)
{
    const int scan = jpeg.lastIndexOf(kScanStart);
    const int end = jpeg.size() - 2;
    return jpeg.left(end) + jpeg.mid(scan, end - scan).repeated(times) + jpeg.right(2);
}

int scanCount(const QByteArray &jpeg)
{
    return jpeg.count(kScanStart);
}

// Puts a comment segment of length 0 before the first scan. A segment's length includes its own
// two bytes, so anything below 2 is invalid, and a reader that steps from segment to segment
// cannot get past it to the scans.
QByteArray withHiddenScans(const QByteArray &jpeg)
{
    const int scan = jpeg.indexOf(kScanStart);
    return jpeg.left(scan) + QByteArray("\xFF\xFE\x00\x00", 4) + jpeg.mid(scan);
}

// The comments go right behind the two-byte start marker. Their length field is 16 bits and counts
// itself, so `bytes` may be at most 65533, which gives 65535.
QByteArray jpegWithComments(int count, int bytes)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QByteArray small = jpeg(image, false);
    const QByteArray comment = QByteArray("\xFF\xFE", 2) + bigEndian(quint32(bytes + 2)).right(2)
        + QByteArray(bytes, 'c');
    return small.left(2) + comment.repeated(count) + small.mid(2);
}

namespace {

// A marker segment: marker, length, payload.
QByteArray segment(uchar marker, const QByteArray &payload)
{
    // The length counts its own two bytes but not the marker: a payload of 65 bytes is written as
    // 67. The payload may not exceed 65533 bytes.
    return QByteArray("\xFF") + char(marker) + bigEndian(quint32(payload.size() + 2)).right(2) + payload;
}

// A Huffman table of one code, "0", for symbol 0: a flat DC difference or
// the end of a block.
QByteArray oneCodeTable(uchar tableClass)
{
    // The first byte holds the class, 0 for DC and 1 for AC, above table number 0. Then come 16
    // counts, one code of length 1 and none of the longer lengths, and last the symbol.
    return segment(0xC4, QByteArray(1, char(tableClass << 4)) + QByteArray(1, '\x01') + QByteArray(15, '\0')
                             + QByteArray(1, '\0'));
}

} // namespace

// Each of the four components gets a scan of its own, so a decoder cannot finish any part of the
// picture before the last scan. The side goes into 16 bits.
QByteArray cmykJpegOfComponentScans(int side)
{
    QByteArray frame = QByteArray(1, '\x08') + bigEndian(quint32(side)).right(2) + bigEndian(quint32(side)).right(2)
        + QByteArray(1, '\x04');
    for (char c = 1; c <= 4; ++c)
        frame += QByteArray(1, c) + QByteArray("\x11\x00", 2);
    QByteArray out = QByteArray("\xFF\xD8", 2) + segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'))
        + segment(0xC0, frame) + oneCodeTable(0) + oneCodeTable(1);
    // Blocks are 8x8 and partial ones count: a side of 20 gives 3 * 3 = 9 blocks, 18 bits, 3
    // bytes. A side of 4096 gives 262144 blocks, so 65536 bytes per scan. Zero bytes need no
    // escaping, as 0xFF would.
    const int blocks = (side + 7) / 8 * ((side + 7) / 8);
    for (char c = 1; c <= 4; ++c) // two bits a block: "0" for the DC, "0" for the end of block
        out += segment(0xDA, QByteArray(1, '\x01') + c + QByteArray("\x00\x00\x3F\x00", 4))
            + QByteArray((blocks * 2 + 7) / 8, '\0');
    return out + QByteArray("\xFF\xD9", 2);
}

// The frame declares `components`, but the only scan covers the first scanComponents. If those are
// fewer, a decoder must expect further scans and keep the coefficients of the whole picture: for
// 4096x4096 with 4 components, at two bytes each, 128 MiB. Without `coded` the end marker follows
// the scan header directly.
QByteArray jpegOfOneScan(int components, int scanComponents, int side, bool coded, bool arithmetic)
{
    QByteArray frame = QByteArray(1, '\x08') + bigEndian(quint32(side)).right(2) + bigEndian(quint32(side)).right(2)
        + QByteArray(1, char(components));
    for (char c = 1; c <= components; ++c)
        frame += QByteArray(1, c) + QByteArray("\x11\x00", 2);
    QByteArray out = QByteArray("\xFF\xD8", 2) + segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'))
        + segment(arithmetic ? 0xC9 : 0xC0, frame);
    // Arithmetic coding uses no Huffman tables, so they are left out.
    if (!arithmetic)
        out += oneCodeTable(0) + oneCodeTable(1);
    QByteArray scan(1, char(scanComponents));
    for (char c = 1; c <= scanComponents; ++c)
        scan += QByteArray(1, c) + QByteArray(1, '\0');
    out += segment(0xDA, scan + QByteArray("\x00\x3F\x00", 3));
    // Each component has one block per 8x8 area, so a scan of several holds that many times the
    // blocks.
    const int blocks = (side + 7) / 8 * ((side + 7) / 8) * scanComponents;
    if (coded)
        out += QByteArray((blocks * 2 + 7) / 8, '\0');
    return out + QByteArray("\xFF\xD9", 2);
}

// Replaces the last scan by times + 1 pairs of a plain copy and one that lacks its leading 0xFF
// behind an empty segment. scanCount() sees only the plain copies. With 10 scans and times = 22
// there are 9 + 23 = 32 plain scans and 23 hidden ones, 55 in all.
QByteArray withScansBehindDroppedSegments(const QByteArray &progressive, int times)
{
    const int last = progressive.lastIndexOf(kScanStart);
    const QByteArray scan = progressive.mid(last, progressive.size() - 2 - last);
    // The construction needs scan data without any 0xFF after the first byte; otherwise the result
    // is an empty array.
    if (scan.indexOf('\xFF', 1) >= 0)
        return QByteArray();
    const QByteArray hidden = QByteArray("\xFF\xFF\xE1\x00\x02", 5) + scan.mid(1);
    return progressive.left(last) + (scan + hidden).repeated(times + 1) + progressive.right(2);
}

QByteArray pngWithText(const QByteArray &type, int count, int bytes)
{
    const QByteArray small = flatPng(16, 16);
    // The signature, then the 12 bytes around a chunk's data and the 13 of IHDR: the text goes in
    // at offset 33, straight after the header.
    const int afterHeader = 8 + 12 + 13;
    // For zTXt, `bytes` is the unpacked size, so 50 chunks of 8 MiB unpack to 400 MiB from a small
    // file. mid(4) drops the length that qCompress() puts before the zlib stream.
    const QByteArray payload = type == "zTXt" ? QByteArray("k\0\0", 3) + qCompress(QByteArray(bytes, '\0'), 9).mid(4)
                                              : QByteArray("k\0", 2) + QByteArray(bytes, 't');
    return small.left(afterHeader) + pngChunk(type, payload).repeated(count) + small.mid(afterHeader);
}

QByteArray gifRestoringUnderItsFrame(const QSize &screen)
{
    const QByteArray gifOfScreen = gif(screen, screen);
    // The search starts behind the colour table because a size can contain the same byte: a width
    // of 300 is stored as 2C 01, and 2C is the comma.
    const int frame = gifOfScreen.indexOf(',', 19);
    return gifOfScreen.left(frame) + QByteArray("\x21\xF9\x04\x0C\x00\x00\x00\x00", 8) + gifOfScreen.mid(frame);
}

QByteArray gifOfAnEmptyControlBlock(const QSize &screen)
{
    const QByteArray gifOfScreen = gif(screen, screen);
    const int frame = gifOfScreen.indexOf(',', 19);
    // The last colour's green is the byte Qt's reader takes for the flags
    // of a control block that holds none: 0x0C says "restore previous".
    QByteArray colours = gifOfScreen.left(frame);
    // The frame starts at 19 and the last colour fills bytes 16 to 18, so its green is byte 17.
    colours[frame - 2] = '\x0C';
    return colours + QByteArray("\x21\xF9\x00\x00", 4) + gifOfScreen.mid(frame);
}

QByteArray interlacedPngCutShortThen(const QByteArray &chunkType, int chunkBytes)
{
    const int side = 2048;
    // The first pass's rows only, in a finished stream: the rows of the
    // other passes never come.
    QByteArray firstPass;
    // The first of the seven passes takes every eighth pixel of every eighth row: 256 rows of one
    // filter byte and 768 colour bytes, 196864 bytes in all.
    for (int y = 0; y < side; y += 8)
        firstPass += '\0' + QByteArray(3 * side / 8, '\x40');
    const QByteArray ihdr = bigEndian(side) + bigEndian(side) + QByteArray("\x08\x02\x00\x00\x01", 5);
    // The extra chunk arrives while the decoder is still owed six passes, so its data comes on top
    // of the memory an unfinished interlaced picture occupies.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
        + pngChunk("IDAT", qCompress(firstPass).mid(4)) + pngChunk(chunkType, QByteArray(chunkBytes, 'c'))
        + pngChunk("IEND", QByteArray());
}

// Builds all the files anew on each call, some of them about 15 MB, so a caller should keep the
// list instead of asking again.
QList<Crafted> budgetBreakers()
{
    QImage picture(2048, 2048, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // The divisors keep each channel within 0 to 255 over the 2048 pixels: the largest sum,
        // 4094, gives 255. The gradients leave real detail for the scans to code.
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x / 8, y / 8, (x + y) / 16);
    }
    const QByteArray progressive = jpeg(picture, true);
    // A single colour, for the builder that needs a last scan without 0xFF in its data.
    QImage flat(256, 256, QImage::Format_RGB32);
    flat.fill(QColor(0x20, 0x80, 0xC0));
    const QByteArray flatProgressive = jpeg(flat, true);
    // Some kinds appear at two sizes, such as 2048x2048 and 1024x1024, to cover both sides of a
    // limit. Subtracting scanCount() makes the repeated file come to 300 scans whatever the
    // encoder wrote. In the last entry the visible scans equal kMaxJpegScans exactly and only the
    // hidden ones exceed it; its label and its "55 scans" depend on that constant and on the
    // encoder's scan count.
    return {
        {"JPEG of 100,000 empty comments", jpegWithComments(100000, 0), "metadata chunks"},
        {"JPEG of 255 comments of 64 KB", jpegWithComments(255, 65533), ""},
        {"PNG of 50 zTXt chunks of 8 MiB", pngWithText("zTXt", 50, 8 * 1024 * 1024), ""},
        {"PNG of 15 MB of tEXt chunks", pngWithText("tEXt", 240, 64 * 1024), ""},
        {"GIF of a 16383x16383 screen, its frame 1x1", gif(QSize(16383, 16383), QSize(1, 1)), "beyond the budget"},
        {"transparent GIF 4096x1024, decoded in full", gif(QSize(4096, 1024), QSize(1, 1), true), ""},
        {"GIF 2048x2048 whose frame restores what lies under it", gifRestoringUnderItsFrame(QSize(2048, 2048)),
         "its decode would hold"},
        {"GIF 1024x1024 whose frame restores what lies under it", gifRestoringUnderItsFrame(QSize(1024, 1024)), ""},
        {"GIF 2048x2048 whose control block is empty", gifOfAnEmptyControlBlock(QSize(2048, 2048)),
         "its decode would hold"},
        {"GIF 1024x1024 whose control block is empty", gifOfAnEmptyControlBlock(QSize(1024, 1024)), ""},
        {"interlaced PNG 2048x2048 cut short, then a chunk of 10 MiB its decoder does not know",
         interlacedPngCutShortThen("ZZZZ", 10 * 1024 * 1024), "chunk"},
        {"interlaced PNG 2048x2048 cut short, then a palette of 10 MiB",
         interlacedPngCutShortThen("PLTE", 10 * 1024 * 1024), "chunk"},
        {"CMYK JPEG 4096x4096 of 4 scans, hidden", withHiddenScans(cmykJpegOfComponentScans(4096)),
         "damaged JPEG markers"},
        {"progressive JPEG 2048x2048 of 300 scans, hidden",
         withHiddenScans(withRepeatedScan(progressive, 300 - scanCount(progressive))), "damaged JPEG markers"},
        {"CMYK JPEG 4096x4096, a first scan of one component, no data",
         jpegOfOneScan(4, 1, 4096, false, false), "coefficients"},
        {"CMYK JPEG 4096x4096, a first scan of one component, no data, arithmetic",
         jpegOfOneScan(4, 1, 4096, false, true), "coefficients"},
        {"CMYK JPEG 4096x4096, a first scan of one component, coded",
         jpegOfOneScan(4, 1, 4096, true, false), "coefficients"},
        {"CMYK JPEG 4096x4096, a first scan of one component, coded, arithmetic",
         jpegOfOneScan(4, 1, 4096, true, true), "coefficients"},
        {"YCbCr JPEG 4096x4096, a first scan of one component, no data",
         jpegOfOneScan(3, 1, 4096, false, false), "coefficients"},
        {"YCbCr JPEG 4096x4096, a first scan of one component, no data, arithmetic",
         jpegOfOneScan(3, 1, 4096, false, true), "coefficients"},
        {"YCbCr JPEG 4096x4096, a first scan of one component, coded",
         jpegOfOneScan(3, 1, 4096, true, false), "coefficients"},
        {"YCbCr JPEG 4096x4096, a first scan of one component, coded, arithmetic",
         jpegOfOneScan(3, 1, 4096, true, true), "coefficients"},
        {"YCbCr JPEG 1024x1024, a first scan of one component", jpegOfOneScan(3, 1, 1024, true, false), ""},
        {"CMYK JPEG 4096x4096 of one scan, no data, arithmetic", jpegOfOneScan(4, 4, 4096, false, true), ""},
        {"progressive JPEG of 32 scans and 23 more behind dropped segments",
         withScansBehindDroppedSegments(flatProgressive, PictureBudget::kMaxJpegScans - scanCount(flatProgressive)),
         "55 scans"},
    };
}

} // namespace CraftedPictures
