#include "client/pictures/pngscaler.h"

#include "client/pictures/areascaler.h"

#include <QIODevice>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace PngScaler {

namespace {

// The picture being read. At its own size its pixels go straight into the
// result; smaller, its rows are averaged into it (AreaScaler), which holds
// sums for two target rows, or for all of them while the passes of an
// interlaced picture come.
class Target
{
public:
    Target(const QSize &source, const QSize &target, bool alpha, bool interlaced)
        : m_row(size_t(source.width()))
        , m_alpha(alpha)
        , m_interlaced(interlaced)
    {
        if (source == target)
            m_direct = QImage(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        else
            m_scaler.reset(new AreaScaler(source, target, alpha,
                                          interlaced ? AreaScaler::RowOrder::Any : AreaScaler::RowOrder::TopDown));
    }

    // `count` pixels of source row `y` in QRgb's byte order, not
    // premultiplied, at columns x0, x0 + step, ...
    void add(int y, int x0, int step, const uchar *pixels, int count)
    {
        QRgb *row = m_direct.isNull() ? m_row.data() : reinterpret_cast<QRgb *>(m_direct.scanLine(y));
        if (m_interlaced && m_scaler) // the other passes' pixels add nothing here
            std::fill(m_row.begin(), m_row.end(), 0u);
        for (int i = 0; i < count; ++i, pixels += 4) {
            QRgb p;
            std::memcpy(&p, pixels, sizeof p);
            row[x0 + i * step] = m_alpha ? qPremultiply(p) : p;
        }
        if (m_scaler)
            m_scaler->addRow(y, row);
    }

    QImage image() { return m_scaler ? m_scaler->result() : m_direct; }

private:
    std::vector<QRgb> m_row;
    bool m_alpha, m_interlaced;
    QImage m_direct;
    std::unique_ptr<AreaScaler> m_scaler;
};

// Bytes handed to the decoder at a time: once the last row has arrived,
// nothing after it is read or inflated. Small, because the device may stop
// a decode between two reads, and a block of highly compressed rows can
// inflate to a thousand times its size.
const int kBlockBytes = 2048;

// What the library holds, counted as it allocates and frees; an
// allocation beyond `limit` fails.
struct LibraryMemory
{
    qint64 held = 0;
    qint64 limit = kLibraryWorkingBytes;
};

// Each block starts with its size, for the count when it is freed.
union BlockHead
{
    png_alloc_size_t size;
    std::max_align_t alignment;
};

png_voidp allocate(png_structp png, png_alloc_size_t size)
{
    auto &memory = *static_cast<LibraryMemory *>(png_get_mem_ptr(png));
    if (qint64(size) > memory.limit - memory.held)
        return nullptr;
    auto *head = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
    if (!head)
        return nullptr;
    head->size = size;
    memory.held += qint64(size);
    return head + 1;
}

void release(png_structp png, png_voidp block)
{
    if (!block)
        return;
    BlockHead *head = static_cast<BlockHead *>(block) - 1;
    static_cast<LibraryMemory *>(png_get_mem_ptr(png))->held -= qint64(head->size);
    std::free(head);
}

struct Reading
{
    LibraryMemory *memory = nullptr;
    QSize target;
    QString error;
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    bool interlaced = false;
    bool started = false;     // the header was read
    png_uint_32 rowsLeft = 0; // rows of every pass still to come
    std::unique_ptr<Target> picture;
};

void onError(png_structp png, png_const_charp message)
{
    static_cast<Reading *>(png_get_error_ptr(png))->error = QString::fromLatin1(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Every pixel as 8-bit ARGB in QRgb's byte order, whatever the file holds.
// A 16-bit sample is rounded to 8 bits (x * 255 / 65535, as Qt's
// conversion makes it), not cut.
void askForRgba(png_structp png, png_infop info, Reading &reading)
{
    const int type = png_get_color_type(png, info);
    reading.alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    reading.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    if (!reading.alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
    if (reading.alpha)
        png_set_swap_alpha(png);
    else
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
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
    reading.memory->limit = kLibraryWorkingBytes + kLibraryBytesPerColumn * qint64(reading.width);
    askForRgba(png, info, reading);
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) < size_t(reading.width) * 4)
        png_error(png, "unexpected pixel layout");
    reading.picture.reset(new Target(QSize(int(reading.width), int(reading.height)), reading.target,
                                     reading.alpha, reading.interlaced));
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
    reading.picture->add(int(y), x0, step, row, int(columns));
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
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, 8);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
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
    LibraryMemory memory;
    Reading reading;
    reading.memory = &memory;
    reading.target = target;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &reading, onError, onWarning, &memory,
                                               allocate, release);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    QImage image;
    if (info && readRows(png, info, reading, device, maxSide)) {
        image = reading.picture->image();
    } else if (error) {
        *error = reading.error.isEmpty() ? QStringLiteral("out of memory") : reading.error;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return image;
}

} // namespace PngScaler
