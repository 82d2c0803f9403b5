#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// Shrinks a picture fed to it row by row: each source pixel weighs by the
// area it covers of each target pixel, in both directions, as Qt's smooth
// scaling does when it shrinks. Pixels are premultiplied, so a transparent
// pixel gives no colour to its neighbours. Arithmetic is fixed point with
// weights worked out once per column and row: no division per pixel.
//
// The memory follows the target, not the source: rows that come top down
// need two target rows of sums; rows in any order (the passes of an
// interlaced picture) need the target's height of them.
class AreaScaler
{
public:
    enum class RowOrder { TopDown, Any };

    // Shrinks `source` to `target`, which is not empty and no larger than
    // `source` on either side (else nothing is kept and the result is
    // null); `alpha` says whether the result keeps an alpha channel.
    AreaScaler(const QSize &source, const QSize &target, bool alpha, RowOrder order = RowOrder::TopDown);

    // Adds source row `y`: source-width premultiplied ARGB32 pixels. With
    // RowOrder::Any a row may come in parts (each part's missing pixels
    // zero), in any order; otherwise each row once, top down.
    void addRow(int y, const QRgb *pixels);
    // The shrunk picture; target rows that had no source row are zero. Null
    // when the target was no shrinking, or its picture could not be had.
    QImage result();

private:
    // Source pixels `first`, first + 1, ... weigh `weights[offset]`, ... in
    // one target pixel.
    struct Tap
    {
        int first = 0, count = 0, offset = 0;
    };
    // The one or two target rows a source row adds to, and its weights.
    struct RowShare
    {
        int target = 0;
        quint32 weight = 0, nextWeight = 0;
    };

    void shrinkRow(const QRgb *pixels);
    void addTo(int targetRow, quint32 weight);
    void writeRowsBefore(int targetRow);
    quint32 *sums(int targetRow);

    QSize m_target;
    RowOrder m_order;
    std::vector<Tap> m_columns;
    std::vector<quint32> m_columnWeights;
    std::vector<RowShare> m_rows;
    std::vector<quint32> m_rowSums; // one source row shrunk to the target's width
    std::vector<quint32> m_sums;    // target rows being summed
    int m_written = 0;              // target rows already in m_image
    QImage m_image;
};
