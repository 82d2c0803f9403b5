#include "client/server/pngscaler.h"

#include <QIODevice>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <vector>

namespace PngScaler {

namespace {

// Sums of premultiplied channels for every target pixel. A sum never
// overflows: a target pixel averages at most every source pixel, and a
// picture within its size limit has fewer than 2^32 / 255 of them. A
// picture read at its own size needs no sums: its pixels go straight into
// the result.
class BoxAverage
{
public:
    BoxAverage(const QSize &source, const QSize &target)
        : m_target(target)
        , m_column(source.width())
        , m_row(source.height())
        , m_columnCount(target.width(), 0)
        , m_rowCount(target.height(), 0)
        , m_sums(source == target ? 0 : size_t(target.width()) * target.height() * 4, 0)
    {
        if (source == target)
            m_direct = QImage(target, QImage::Format_ARGB32_Premultiplied);
        for (int x = 0; x < source.width(); ++x)
            ++m_columnCount[m_column[x] = int(qint64(x) * target.width() / source.width())];
        for (int y = 0; y < source.height(); ++y)
            ++m_rowCount[m_row[y] = int(qint64(y) * target.height() / source.height())];
    }

    // `count` RGBA pixels of source row `y`, at columns x0, x0 + step, ...
    void add(int y, int x0, int step, const uchar *rgba, int count)
    {
        if (!m_direct.isNull()) {
            auto *line = reinterpret_cast<QRgb *>(m_direct.scanLine(y));
            for (int i = 0; i < count; ++i, rgba += 4)
                line[x0 + i * step] = qPremultiply(qRgba(rgba[0], rgba[1], rgba[2], rgba[3]));
            return;
        }
        quint32 *row = &m_sums[size_t(m_row[y]) * m_target.width() * 4];
        for (int i = 0; i < count; ++i, rgba += 4) {
            const QRgb p = qPremultiply(qRgba(rgba[0], rgba[1], rgba[2], rgba[3]));
            quint32 *sum = row + size_t(m_column[x0 + i * step]) * 4;
            sum[0] += quint32(qRed(p));
            sum[1] += quint32(qGreen(p));
            sum[2] += quint32(qBlue(p));
            sum[3] += quint32(qAlpha(p));
        }
    }

    QImage image(bool alpha) const
    {
        if (!m_direct.isNull()) {
            QImage out = m_direct;
            if (!alpha) // opaque pixels are the same premultiplied or not
                out.reinterpretAsFormat(QImage::Format_RGB32);
            return out;
        }
        QImage out(m_target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        for (int y = 0; y < m_target.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < m_target.width(); ++x)
                line[x] = average(x, y);
        }
        return out;
    }

private:
    QRgb average(int x, int y) const
    {
        const quint32 *sum = &m_sums[(size_t(y) * m_target.width() + x) * 4];
        const quint32 n = quint32(m_columnCount[x]) * quint32(m_rowCount[y]);
        const auto mean = [n](quint32 s) { return int((quint64(s) + n / 2) / n); };
        return qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3]));
    }

    QSize m_target;
    std::vector<int> m_column, m_row;
    std::vector<int> m_columnCount, m_rowCount;
    std::vector<quint32> m_sums;
    QImage m_direct;
};

// Bytes handed to the decoder at a time: once the last row has arrived,
// nothing after it is read or inflated. Small, because the device may stop
// a decode between two reads, and a block of highly compressed rows can
// inflate to a thousand times its size.
const int kBlockBytes = 2048;

struct Reading
{
    QSize target;
    QString error;
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    bool interlaced = false;
    bool started = false;     // the header was read
    png_uint_32 rowsLeft = 0; // rows of every pass still to come
    std::unique_ptr<BoxAverage> average;
};

void onError(png_structp png, png_const_charp message)
{
    static_cast<Reading *>(png_get_error_ptr(png))->error = QString::fromLatin1(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Every pixel as 8-bit RGBA, whatever the file holds.
void askForRgba(png_structp png, png_infop info, Reading &reading)
{
    const int type = png_get_color_type(png, info);
    reading.alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    reading.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!reading.alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
}

png_uint_32 passRows(const Reading &reading, int pass)
{
    if (!reading.interlaced)
        return pass == 0 ? reading.height : 0;
    return PNG_PASS_COLS(reading.width, pass) == 0 ? 0 : PNG_PASS_ROWS(reading.height, pass);
}

void onHeader(png_structp png, png_infop info)
{
    auto &reading = *static_cast<Reading *>(png_get_progressive_ptr(png));
    reading.width = png_get_image_width(png, info);
    reading.height = png_get_image_height(png, info);
    if (!reading.target.isValid())
        reading.target = QSize(int(reading.width), int(reading.height));
    if (reading.width < png_uint_32(reading.target.width()) || reading.height < png_uint_32(reading.target.height()))
        png_error(png, "the target is larger than the picture");
    askForRgba(png, info, reading);
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) < size_t(reading.width) * 4)
        png_error(png, "unexpected pixel layout");
    reading.average.reset(new BoxAverage(QSize(int(reading.width), int(reading.height)), reading.target));
    for (int pass = 0; pass < 7; ++pass)
        reading.rowsLeft += passRows(reading, pass);
    reading.started = true;
}

// A row of a pass (the whole picture unless interlaced), added where its
// pixels lie in the picture.
void onRow(png_structp png, png_bytep row, png_uint_32 passRow, int pass)
{
    auto &reading = *static_cast<Reading *>(png_get_progressive_ptr(png));
    if (!row || reading.rowsLeft == 0 || pass < 0 || pass > 6)
        return;
    const png_uint_32 y = reading.interlaced ? PNG_ROW_FROM_PASS_ROW(passRow, pass) : passRow;
    if (y >= reading.height)
        png_error(png, "a row beyond the picture");
    const png_uint_32 columns = reading.interlaced ? PNG_PASS_COLS(reading.width, pass) : reading.width;
    const int x0 = reading.interlaced ? int(PNG_PASS_START_COL(pass)) : 0;
    const int step = reading.interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
    reading.average->add(int(y), x0, step, row, int(columns));
    --reading.rowsLeft;
}

// Feeds the decoder block by block until every row has arrived: whatever
// follows (more compressed data, other chunks) is never read. Kept free of
// objects with destructors: an error leaves it by longjmp.
bool readRows(png_structp png, png_infop info, Reading &reading, QIODevice *device, int maxSide)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_set_progressive_read_fn(png, &reading, onHeader, onRow, nullptr);
    png_byte block[kBlockBytes];
    while (!reading.started || reading.rowsLeft > 0) {
        const qint64 got = device->read(reinterpret_cast<char *>(block), kBlockBytes);
        if (got <= 0)
            png_error(png, "the data ends early");
        png_process_data(png, info, block, size_t(got));
    }
    return true;
}

} // namespace

QImage read(QIODevice *device, const QSize &target, int maxSide, QString *error)
{
    Reading reading;
    reading.target = target;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    QImage image;
    if (info && readRows(png, info, reading, device, maxSide)) {
        image = reading.average->image(reading.alpha);
    } else if (error) {
        *error = reading.error.isEmpty() ? QStringLiteral("out of memory") : reading.error;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return image;
}

} // namespace PngScaler
