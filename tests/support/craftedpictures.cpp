#include "tests/support/craftedpictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

#include <zlib.h>

namespace CraftedPictures {

namespace {

const QByteArray kScanStart("\xFF\xDA", 2);

// What `input` compresses to in `stream`, with `flush`.
QByteArray deflated(z_stream &stream, const QByteArray &input, int flush)
{
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    QByteArray out;
    char block[65536];
    do {
        stream.next_out = reinterpret_cast<Bytef *>(block);
        stream.avail_out = sizeof block;
        deflate(&stream, flush);
        out.append(block, int(sizeof block - stream.avail_out));
    } while (stream.avail_out == 0);
    return out;
}

} // namespace

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char(value >> (8 * i));
    return out;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray typed = type + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc);
}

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
    idat += deflated(stream, QByteArray(), Z_FULL_FLUSH);
    const int rowsBytes = idat.size();
    const QByteArray zeros = tailMiB > 0 ? deflated(stream, QByteArray(1024 * 1024, '\0'), Z_FULL_FLUSH) : QByteArray();
    for (int i = 0; i < tailMiB; ++i)
        idat += zeros;
    idat += deflated(stream, QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    const QByteArray ihdr = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray head = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    if (rowsEnd)
        *rowsEnd = head.size() + 8 + rowsBytes;
    return head + pngChunk("IDAT", idat) + pngChunk("IEND", QByteArray());
}

QByteArray flatPng(int width, int height, int tailMiB)
{
    return rgbPng(width, height, [width](int, char *rgb) { std::fill(rgb, rgb + 3 * width, '\x40'); }, tailMiB);
}

QByteArray iconAround(const QByteArray &picture, int type)
{
    return littleEndian(0, 2) + littleEndian(quint32(type), 2) + littleEndian(1, 2)
        + QByteArray("\x10\x10\x00\x00\x01\x00\x20\x00", 8) + littleEndian(quint32(picture.size()), 4)
        + littleEndian(22, 4) + picture;
}

QByteArray gif(const QSize &screen, const QSize &frame)
{
    return QByteArray("GIF89a") + littleEndian(quint32(screen.width()), 2) + littleEndian(quint32(screen.height()), 2)
        + QByteArray("\x80\x00\x00\xff\x00\x00\x00\x00\xff", 9) + ',' + littleEndian(0, 2) + littleEndian(0, 2)
        + littleEndian(quint32(frame.width()), 2) + littleEndian(quint32(frame.height()), 2)
        + QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

QByteArray jpeg(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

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

} // namespace CraftedPictures
