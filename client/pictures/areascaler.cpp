#include "client/pictures/areascaler.h"

#include <algorithm>

namespace {

// A target pixel's weights add up to kOne. A channel summed along a row is
// at most 255 * kOne and is kept to 16 bits (kRowShift); summed down the
// rows it is then at most 65280 * kOne, which a 32-bit sum holds, rounding
// included.
const int kWeightBits = 16;
const quint32 kOne = 1u << kWeightBits;
const int kRowShift = 8;
const int kSumShift = 2 * kWeightBits - kRowShift;

// Calls visit(t, s, weight) for every source pixel s along a side of
// `source` pixels that covers part of target pixel t of `target`, t in
// order. Measured in 1/target of a source pixel, s spans [s * target,
// (s + 1) * target) and t spans [t * source, (t + 1) * source); a weight is
// the covered part of t's span, in kOne-ths, rounded so that each t's
// weights add up to exactly kOne.
template<typename Visit>
void forEachWeight(int source, int target, Visit visit)
{
    for (int t = 0; t < target; ++t) {
        const qint64 from = qint64(t) * source, to = from + source;
        quint32 before = 0;
        for (qint64 s = from / target; s * target < to; ++s) {
            const qint64 end = std::min(to, (s + 1) * target) - from;
            const auto upTo = quint32((end * kOne + source / 2) / source);
            visit(t, int(s), upTo - before);
            before = upTo;
        }
    }
}

// `target` when it is a shrinking of `source`; empty when it is not.
QSize shrinking(const QSize &source, const QSize &target)
{
    const bool shrinks = !target.isEmpty() && target.width() <= source.width() && target.height() <= source.height();
    return shrinks ? target : QSize(0, 0);
}

} // namespace

AreaScaler::AreaScaler(const QSize &source, const QSize &target, bool alpha, RowOrder order)
    : m_target(shrinking(source, target))
    , m_order(order)
    , m_columns(size_t(m_target.width()))
    , m_rows(size_t(m_target.isEmpty() ? 0 : source.height()), RowShare{-1, 0, 0})
    , m_rowSums(size_t(m_target.width()) * 4)
    , m_sums(size_t(m_target.width()) * 4 * (order == RowOrder::Any ? m_target.height() : 2), 0)
{
    if (m_target.isEmpty())
        return;
    m_image = QImage(m_target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    forEachWeight(source.width(), m_target.width(), [this](int t, int s, quint32 weight) {
        Tap &tap = m_columns[size_t(t)];
        if (tap.count++ == 0) {
            tap.first = s;
            tap.offset = int(m_columnWeights.size());
        }
        m_columnWeights.push_back(weight);
    });
    forEachWeight(source.height(), m_target.height(), [this](int t, int s, quint32 weight) {
        RowShare &share = m_rows[size_t(s)];
        if (share.target < 0)
            share = RowShare{t, weight, 0};
        else
            share.nextWeight = weight;
    });
}

void AreaScaler::addRow(int y, const QRgb *pixels)
{
    if (y < 0 || size_t(y) >= m_rows.size() || m_image.isNull())
        return;
    const RowShare share = m_rows[size_t(y)];
    if (share.target < 0)
        return;
    if (m_order == RowOrder::TopDown)
        writeRowsBefore(share.target);
    shrinkRow(pixels);
    addTo(share.target, share.weight);
    if (share.nextWeight > 0)
        addTo(share.target + 1, share.nextWeight);
}

QImage AreaScaler::result()
{
    if (m_image.isNull())
        return m_image;
    writeRowsBefore(m_target.height());
    return m_image;
}

// The row's pixels summed into target columns, each channel kept to 16 bits.
void AreaScaler::shrinkRow(const QRgb *pixels)
{
    const quint32 *weights = m_columnWeights.data();
    quint32 *out = m_rowSums.data();
    for (const Tap &tap : m_columns) {
        const QRgb *p = pixels + tap.first;
        const quint32 *w = weights + tap.offset;
        quint32 b = 0, g = 0, r = 0, a = 0;
        for (int k = 0; k < tap.count; ++k) {
            b += (p[k] & 0xff) * w[k];
            g += (p[k] >> 8 & 0xff) * w[k];
            r += (p[k] >> 16 & 0xff) * w[k];
            a += (p[k] >> 24) * w[k];
        }
        const quint32 half = 1u << (kRowShift - 1);
        *out++ = (b + half) >> kRowShift;
        *out++ = (g + half) >> kRowShift;
        *out++ = (r + half) >> kRowShift;
        *out++ = (a + half) >> kRowShift;
    }
}

void AreaScaler::addTo(int targetRow, quint32 weight)
{
    quint32 *sum = sums(targetRow);
    const quint32 *row = m_rowSums.data();
    const size_t n = m_rowSums.size();
    for (size_t i = 0; i < n; ++i)
        sum[i] += row[i] * weight;
}

// Target rows from m_written up to `targetRow` have all their source rows:
// they go into the picture, and their sums are cleared for reuse.
void AreaScaler::writeRowsBefore(int targetRow)
{
    const bool alpha = m_image.hasAlphaChannel();
    const quint32 half = 1u << (kSumShift - 1);
    for (; m_written < targetRow; ++m_written) {
        quint32 *sum = sums(m_written);
        auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(m_written));
        for (int x = 0; x < m_target.width(); ++x, sum += 4) {
            const quint32 a = alpha ? (sum[3] + half) >> kSumShift : 255;
            line[x] = a << 24 | ((sum[2] + half) >> kSumShift) << 16 | ((sum[1] + half) >> kSumShift) << 8
                | ((sum[0] + half) >> kSumShift);
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
    }
}

quint32 *AreaScaler::sums(int targetRow)
{
    const int slot = m_order == RowOrder::Any ? targetRow : targetRow & 1;
    return &m_sums[size_t(slot) * size_t(m_target.width()) * 4];
}
