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
// picture within its size limit has fewer than 2^32 / 255 of them.
class BoxAverage
{
public:
    BoxAverage(const QSize &source, const QSize &target)
        : m_target(target)
        , m_column(source.width())
        , m_row(source.height())
        , m_columnCount(target.width(), 0)
        , m_rowCount(target.height(), 0)
        , m_sums(size_t(target.width()) * target.height() * 4, 0)
    {
        for (int x = 0; x < source.width(); ++x)
            ++m_columnCount[m_column[x] = int(qint64(x) * target.width() / source.width())];
        for (int y = 0; y < source.height(); ++y)
            ++m_rowCount[m_row[y] = int(qint64(y) * target.height() / source.height())];
    }

    // `count` RGBA pixels of source row `y`, at columns x0, x0 + step, ...
    void add(int y, int x0, int step, const uchar *rgba, int count)
    {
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
};

struct Reading
{
    QIODevice *device = nullptr;
    QString error;
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    bool interlaced = false;
    std::vector<uchar> row;
    std::unique_ptr<BoxAverage> average;
};

void readData(png_structp png, png_bytep out, size_t length)
{
    auto *reading = static_cast<Reading *>(png_get_io_ptr(png));
    if (reading->device->read(reinterpret_cast<char *>(out), qint64(length)) != qint64(length))
        png_error(png, "the data ends early");
}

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

// The rows of every pass (one pass unless interlaced), each added where its
// pixels lie in the picture.
void readPasses(png_structp png, Reading &reading, BoxAverage &average)
{
    const int passes = reading.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 rows = reading.interlaced ? PNG_PASS_ROWS(reading.height, pass) : reading.height;
        const png_uint_32 columns = reading.interlaced ? PNG_PASS_COLS(reading.width, pass) : reading.width;
        if (rows == 0 || columns == 0)
            continue;
        for (png_uint_32 y = 0; y < rows; ++y) {
            png_read_row(png, reading.row.data(), nullptr);
            const int sourceRow = int(reading.interlaced ? PNG_ROW_FROM_PASS_ROW(y, pass) : y);
            const int x0 = reading.interlaced ? int(PNG_PASS_START_COL(pass)) : 0;
            const int step = reading.interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
            average.add(sourceRow, x0, step, reading.row.data(), int(columns));
        }
    }
}

// Kept free of objects with destructors: an error leaves it by longjmp.
bool readInto(png_structp png, png_infop info, Reading &reading, const QSize &target, int maxSide,
              QImage *out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_set_read_fn(png, &reading, readData);
    png_read_info(png, info);
    reading.width = png_get_image_width(png, info);
    reading.height = png_get_image_height(png, info);
    if (reading.width < png_uint_32(target.width()) || reading.height < png_uint_32(target.height()))
        png_error(png, "the target is larger than the picture");
    askForRgba(png, info, reading);
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) < size_t(reading.width) * 4)
        png_error(png, "unexpected pixel layout");
    reading.row.resize(png_get_rowbytes(png, info));
    reading.average.reset(new BoxAverage(QSize(int(reading.width), int(reading.height)), target));
    readPasses(png, reading, *reading.average);
    *out = reading.average->image(reading.alpha);
    return true;
}

} // namespace

QImage read(QIODevice *device, const QSize &target, int maxSide, QString *error)
{
    Reading reading;
    reading.device = device;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    QImage image;
    if (!info || !readInto(png, info, reading, target, maxSide, &image)) {
        image = QImage();
        if (error)
            *error = reading.error.isEmpty() ? QStringLiteral("out of memory") : reading.error;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return image;
}

} // namespace PngScaler
