#include "client/pictures/jpegreader.h"

#include <QIODevice>

#include <cstdio> // before jpeglib.h, which uses FILE
#include <csetjmp>
#include <vector>

#include <jpeglib.h>

namespace JpegReader {

namespace {

const int kBufferBytes = 4096;

// One decode: the library's managers and where an error jumps to. The
// library's structures come first and hold no C++ objects.
struct Reading
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    jmp_buf jump;
    JOCTET buffer[kBufferBytes];
    QIODevice *device = nullptr;
    const Limits *limits = nullptr;
    bool created = false;
    QString error;
};

Reading &readingOf(j_common_ptr info)
{
    return *static_cast<Reading *>(info->client_data);
}

// Leaves the library through the jump of the current step. No object with a
// destructor may live in a frame between that step and here.
[[noreturn]] void stop(Reading &reading)
{
    longjmp(reading.jump, 1);
}

void stopWith(Reading &reading, const char *why)
{
    reading.error = QString::fromLatin1(why);
    stop(reading);
}

void stopWhenCut(Reading &reading)
{
    reading.error = reading.limits->cut();
    if (!reading.error.isEmpty())
        stop(reading);
}

void onError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    stopWith(readingOf(info), message);
}

// Warnings (damaged data the library goes on with) are not shown.
void onMessage(j_common_ptr, int) {}

// Every row of every pass, and every row of data read while the library
// gathers the scans of a picture it keeps whole.
void onProgress(j_common_ptr common)
{
    Reading &reading = readingOf(common);
    if (reading.info.input_scan_number > reading.limits->maxScans)
        stopWith(reading, "more scans than the picture was judged by");
    stopWhenCut(reading);
}

void onSourceStart(j_decompress_ptr) {}
void onSourceEnd(j_decompress_ptr) {}

// The next bytes from the device; at the end of its data an end marker, as
// the library asks for.
boolean onFill(j_decompress_ptr info)
{
    Reading &reading = readingOf(reinterpret_cast<j_common_ptr>(info));
    qint64 got = reading.device->read(reinterpret_cast<char *>(reading.buffer), kBufferBytes);
    if (got < 0)
        stopWhenCut(reading);
    if (got <= 0) {
        reading.buffer[0] = 0xFF;
        reading.buffer[1] = JPEG_EOI;
        got = 2;
    }
    info->src->next_input_byte = reading.buffer;
    info->src->bytes_in_buffer = size_t(got);
    return TRUE;
}

void onSkip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        onFill(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

void setUp(Reading &reading)
{
    reading.info.err = jpeg_std_error(&reading.errors);
    reading.errors.error_exit = onError;
    reading.errors.emit_message = onMessage;
    reading.info.client_data = &reading;
    jpeg_create_decompress(&reading.info);
    reading.created = true;
    reading.source.init_source = onSourceStart;
    reading.source.fill_input_buffer = onFill;
    reading.source.skip_input_data = onSkip;
    reading.source.resync_to_restart = jpeg_resync_to_restart;
    reading.source.term_source = onSourceEnd;
    reading.info.src = &reading.source;
    reading.progress.progress_monitor = onProgress;
    reading.info.progress = &reading.progress;
}

long roundUp(long value, long step)
{
    return (value + step - 1) / step * step;
}

// What the library keeps when it buffers the whole picture: each
// component's blocks, padded to whole units of its sampling.
qint64 coefficientBytes(const jpeg_decompress_struct &info)
{
    qint64 blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        blocks += qint64(roundUp(long(component.width_in_blocks), component.h_samp_factor))
            * roundUp(long(component.height_in_blocks), component.v_samp_factor);
    }
    return blocks * qint64(sizeof(JBLOCK));
}

void holdToLimits(Reading &reading)
{
    const jpeg_decompress_struct &info = reading.info;
    const Limits &limits = *reading.limits;
    if (QSize(int(info.image_width), int(info.image_height)) != limits.frame)
        stopWith(reading, "the decoder reads another frame than the picture was judged by");
    if (jpeg_has_multiple_scans(&reading.info) && coefficientBytes(info) > limits.maxCoefficientBytes)
        stopWith(reading, "the decoder would keep more coefficients than the picture was judged by");
    // The library counts, when it places the coefficients, what it has
    // allocated until then (tables, rows) with them.
    reading.info.mem->max_memory_to_use = long(limits.maxCoefficientBytes + limits.maxWorkingBytes);
}

J_COLOR_SPACE outputSpace(J_COLOR_SPACE space)
{
    if (space == JCS_GRAYSCALE || space == JCS_CMYK)
        return space;
    if (space == JCS_YCCK)
        return JCS_CMYK;
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
}

// Reads the header and starts the decode (for a picture kept whole, that
// reads all its scans). Kept free of objects with destructors: an error
// leaves it by longjmp.
bool start(Reading &reading, int eighths)
{
    if (setjmp(reading.jump))
        return false;
    setUp(reading);
    jpeg_read_header(&reading.info, TRUE);
    holdToLimits(reading);
    reading.info.scale_num = unsigned(eighths);
    reading.info.scale_denom = 8;
    reading.info.out_color_space = outputSpace(reading.info.jpeg_color_space);
    jpeg_start_decompress(&reading.info);
    return true;
}

// Decodes every row into `bits`. Kept free of objects with destructors.
bool readRows(Reading &reading, uchar *bits, qsizetype bytesPerLine)
{
    if (setjmp(reading.jump))
        return false;
    while (reading.info.output_scanline < reading.info.output_height) {
        JSAMPROW row = bits + bytesPerLine * qsizetype(reading.info.output_scanline);
        jpeg_read_scanlines(&reading.info, &row, 1);
    }
    return true;
}

// A line of CMYK as Adobe writes it (inverted) to RGB, in place, as Qt's
// reader does.
void cmykToRgb(QRgb *line, int width)
{
    for (int x = 0; x < width; ++x) {
        const auto *cmyk = reinterpret_cast<const uchar *>(line + x);
        const int k = cmyk[3];
        line[x] = qRgb(k * cmyk[0] / 255, k * cmyk[1] / 255, k * cmyk[2] / 255);
    }
}

void cmykToRgb(QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        cmykToRgb(reinterpret_cast<QRgb *>(image.scanLine(y)), image.width());
}

// The row the library wrote into `pixels` (as many samples a pixel as it
// makes), made opaque QRgb pixels in place.
void toPixels(const jpeg_decompress_struct &info, QRgb *pixels)
{
    const int width = int(info.output_width);
    if (info.out_color_space == JCS_CMYK) {
        cmykToRgb(pixels, width);
    } else if (info.out_color_space == JCS_GRAYSCALE) {
        const auto *grey = reinterpret_cast<const uchar *>(pixels);
        for (int x = width - 1; x >= 0; --x) // from the end: the pixels are wider than the samples
            pixels[x] = qRgb(grey[x], grey[x], grey[x]);
    }
}

// Decodes every row into `pixels` and hands it to `row`. Kept free of
// objects with destructors: an error leaves it by longjmp.
bool rowByRow(Reading &reading, QRgb *pixels, const std::function<void(int, const QRgb *)> &row)
{
    if (setjmp(reading.jump))
        return false;
    while (reading.info.output_scanline < reading.info.output_height) {
        const int y = int(reading.info.output_scanline);
        auto *samples = reinterpret_cast<JSAMPROW>(pixels);
        jpeg_read_scanlines(&reading.info, &samples, 1);
        toPixels(reading.info, pixels);
        row(y, pixels);
    }
    return true;
}

bool decodedRows(Reading &reading, const std::function<void(const QSize &)> &started,
                 const std::function<void(int, const QRgb *)> &row)
{
    if (!start(reading, 8))
        return false;
    std::vector<QRgb> pixels(reading.info.output_width);
    started(QSize(int(reading.info.output_width), int(reading.info.output_height)));
    return rowByRow(reading, pixels.data(), row);
}

QImage decoded(Reading &reading, int eighths)
{
    if (!start(reading, eighths))
        return QImage();
    const jpeg_decompress_struct &info = reading.info;
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    QImage image(int(info.output_width), int(info.output_height),
                 grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        reading.error = QStringLiteral("out of memory");
        return image;
    }
    if (!readRows(reading, image.bits(), image.bytesPerLine()))
        return QImage();
    if (info.out_color_space == JCS_CMYK)
        cmykToRgb(image);
    return image;
}

} // namespace

bool readRows(QIODevice *device, const Limits &limits, const std::function<void(const QSize &)> &started,
              const std::function<void(int y, const QRgb *pixels)> &row, QString *error)
{
    Reading reading;
    reading.device = device;
    reading.limits = &limits;
    const bool read = decodedRows(reading, started, row);
    if (reading.created)
        jpeg_destroy_decompress(&reading.info);
    if (error)
        *error = reading.error;
    return read;
}

QImage read(QIODevice *device, int eighths, const Limits &limits, QString *error)
{
    Reading reading;
    reading.device = device;
    reading.limits = &limits;
    const QImage image = decoded(reading, qBound(1, eighths, 8));
    if (reading.created)
        jpeg_destroy_decompress(&reading.info);
    if (error)
        *error = reading.error;
    return image;
}

} // namespace JpegReader
