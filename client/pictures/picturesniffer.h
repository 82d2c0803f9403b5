#pragma once

#include "client/pictures/keptbytes.h"

#include <QByteArray>
#include <QSize>
#include <QVector>

#include <functional>

// Tells what a picture from outside is by its first bytes, never by a file
// name or a content type, and reads the structure of a JPEG before any
// decoder sees it. Only formats whose decoder allocates what the header
// declares are known here: a container such as an icon file declares one
// size in its directory and may hold a picture of any other size.
namespace PictureSniffer {

enum class Format { Unknown, Png, Jpeg, Gif, Bmp };

// Asked now and then by a walk of a whole picture (every kStepsPerAsk
// segments, chunks, extensions or marker bytes): true once the walk is to
// give up. A walk given up leaves its result incomplete; the caller, who
// knows it gave up, must not use it.
using GiveUp = std::function<bool()>;
const int kStepsPerAsk = 1024;

Format formatOf(const QByteArray &bytes);
// The name Qt's image reader knows the format by; empty for Unknown.
QByteArray readerFormat(Format format);

// The size the decoder of `format` makes of `bytes`, read from the header
// by this code alone (never by a decoder): a PNG's header chunk, a JPEG's
// first frame header (within kMaxSegmentsBeforeFrame segments), a GIF's
// screen (a side it leaves zero taken from its first frame, as the decoder
// does), a BMP's information header. Invalid when the header does not say.
// Cheap enough for any thread: it never walks a whole JPEG.
const int kMaxSegmentsBeforeFrame = 4096;
QSize declaredSize(const QByteArray &bytes, Format format);
QSize declaredSize(const KeptBytes &bytes, Format format);

// What a decoder is handed of a picture: the picture without its text and
// metadata, which decoders would otherwise inflate or keep (PNG chunks but
// the header, palette, transparency, data and end; JPEG comments and
// application segments but JFIF and Adobe, whose few bytes tell the colour
// space). `dropped` counts the chunks or segments left out; past
// `maxDropped` the walk stops, leaving `spans` incomplete.
struct DecoderBytes
{
    QVector<Span> spans;
    int dropped = 0;
    // PNG: the largest chunk kept but the image data, as its header
    // declares it; the decoder holds such a chunk whole before it reads it.
    qint64 largestWholeChunk = 0;
};

DecoderBytes decoderBytes(const QByteArray &bytes, Format format, int maxDropped, const GiveUp &giveUp = {});

// Whether a GIF's first frame asks for what lies under it to be restored
// afterwards ("restore previous"): Qt's reader then keeps a copy of that
// part of the picture beside it, which may be as large as the picture.
bool gifRestoresUnderFirstFrame(const QByteArray &bytes, const GiveUp &giveUp = {});

// What a JPEG costs to decode, from its markers alone. Judge the bytes the
// decoder is handed (KeptBytes of decoderBytes()), not the file they were
// taken from: a
// segment left out can join the bytes around it into markers the file does
// not show.
struct JpegLayout
{
    bool valid = false;        // a frame header before the first scan, one frame only,
                               // no segment shorter than its length field
    QSize size;                // as the frame header declares it
    bool progressive = false;
    int scans = 0;             // start-of-scan markers in the whole file
    // The decoder keeps the coefficients of every component for the whole
    // picture unless the frame is sequential, has one scan only and that
    // scan names every component (it then decodes row by row).
    bool buffersCoefficients = false;
    qint64 coefficientBytes = 0; // what it keeps then, rounded to whole units as it does
};

JpegLayout jpegLayout(const QByteArray &bytes);
JpegLayout jpegLayout(const KeptBytes &bytes, const GiveUp &giveUp = {});

} // namespace PictureSniffer
