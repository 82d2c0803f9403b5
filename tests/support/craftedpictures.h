#pragma once

// Pictures made to test the picture budget: headers that declare more than
// they hold, containers the budget refuses, JPEGs of many scans, PNGs with
// compressed data after their last row. Large ones are built a row at a
// time, never holding their pixels.
#include <QByteArray>
#include <QList>
#include <QSize>

#include <functional>

class QImage;

namespace CraftedPictures {

QByteArray bigEndian(quint32 value);
QByteArray littleEndian(quint32 value, int bytes);
// A PNG chunk with its length and CRC.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

// An 8-bit RGB PNG of width x height; `fillRow(y, rgb)` writes the 3 x
// width bytes of row y. Its compressed data goes on after the last row with
// `tailMiB` MiB of zeros (about a kilobyte of data each); `rowsEnd`, when
// given, is where the rows' data ends in the file.
using RowFiller = std::function<void(int y, char *rgb)>;
QByteArray rgbPng(int width, int height, const RowFiller &fillRow, int tailMiB = 0, int *rowsEnd = nullptr);
// rgbPng() of one colour.
QByteArray flatPng(int width, int height, int tailMiB = 0);

// An icon file (type 1) or cursor (type 2) whose directory declares 16x16
// and which holds `picture` of any size.
QByteArray iconAround(const QByteArray &picture, int type = 1);

// A GIF whose screen is `screen` and whose one frame declares `frame`,
// holding the pixels of a 1x1 frame only; with `transparent`, its colour 0
// is transparent (which decoders keep as alpha).
QByteArray gif(const QSize &screen, const QSize &frame, bool transparent = false);
// gif() of a frame as large as its screen, which asks for what lies under
// it to be restored afterwards ("restore previous"): Qt's reader keeps a
// copy of the picture beside it.
QByteArray gifRestoringUnderItsFrame(const QSize &screen);
// gif() of a frame as large as its screen whose control extension holds an
// empty block: Qt's reader takes the frame's disposal from a byte read
// before (here the last colour of the table), which says "restore
// previous".
QByteArray gifOfAnEmptyControlBlock(const QSize &screen);

QByteArray jpeg(const QImage &image, bool progressive);
// The last scan of `jpeg` (a start-of-scan marker never occurs inside coded
// data) repeated `times` more before the end marker: decoders take every
// repeat as one more pass over the whole picture.
QByteArray withRepeatedScan(const QByteArray &jpeg, int times);
// The start-of-scan markers of `jpeg`.
int scanCount(const QByteArray &jpeg);
// `jpeg` with a comment segment whose length field says 0 (FF FE 00 00)
// before its first scan: a decoder reads on after the length field, a marker
// walk that stops there sees no scan.
QByteArray withHiddenScans(const QByteArray &jpeg);
// A small JPEG with `count` comment segments of `bytes` bytes each (at most
// 65533) after its start marker.
QByteArray jpegWithComments(int count, int bytes);
// A baseline JPEG of side x side in four components (CMYK) of one scan each,
// every block flat: a decoder keeps all of its coefficients, 512 bytes a
// pixel-block of 8 x 8.
QByteArray cmykJpegOfComponentScans(int side);
// A JPEG of side x side in `components` components (3: YCbCr 4:4:4, 4:
// CMYK) of one scan that names the first `scanComponents` of them: with
// fewer than all, its decoder keeps every coefficient of the picture. With
// `coded`, the scan holds coded data of zero bytes (flat blocks, two bits
// each, when Huffman coded); without, none at all. Huffman coded, or with
// `arithmetic` arithmetic coded.
QByteArray jpegOfOneScan(int components, int scanComponents, int side, bool coded, bool arithmetic);
// `progressive` with its last scan repeated `times` more, each repeat
// followed by a copy hidden behind a dropped segment: a fill byte, an empty
// APP1 segment, then the scan without its first 0xFF. A walk of the file
// takes each copy for stray bytes; once the segment is left out, the fill
// byte makes it a scan for the decoder. Empty when the last scan holds a
// 0xFF of its own (the walk would see it).
QByteArray withScansBehindDroppedSegments(const QByteArray &progressive, int times);

// A small PNG with `count` text chunks before its data, each of `bytes`
// bytes of text ("tEXt") or inflating to `bytes` bytes of zeros ("zTXt").
QByteArray pngWithText(const QByteArray &type, int count, int bytes);
// An interlaced PNG of 2048x2048 whose compressed data ends, finished,
// after the first pass, followed by a chunk of `chunkType` holding
// `chunkBytes` bytes: its decoder reads that chunk whole, looking for the
// rows still to come.
QByteArray interlacedPngCutShortThen(const QByteArray &chunkType, int chunkBytes);

// Pictures that once beat the budget, by name, as a table's rows.
struct Crafted
{
    const char *name;
    QByteArray bytes;
    const char *refused; // part of the gate's refusal; empty when it decodes
};
QList<Crafted> budgetBreakers();

} // namespace CraftedPictures
