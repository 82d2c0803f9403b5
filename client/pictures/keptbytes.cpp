/*
 * Presents chosen runs of a shared byte array as one gapless sequence numbered from zero. The
 * constructor lays the runs end to end; look-ups find their run through spanOf() and turn the
 * position into an offset in the original bytes.
 */
#include "client/pictures/keptbytes.h"

#include <algorithm>
#include <cstring>

KeptBytes::KeptBytes(const QByteArray &bytes)
    : KeptBytes(bytes, {Span{0, bytes.size()}})
{
}

KeptBytes::KeptBytes(const QByteArray &bytes, const QVector<Span> &spans)
    : m_bytes(bytes)
{
    for (const Span &span : spans) {
        // Skipping empty runs keeps m_starts strictly rising, so a position belongs to one run
        // only.
        if (span.length <= 0)
            continue;
        m_spans << span;
        m_starts << m_size;
        m_size += span.length;
    }
}

int KeptBytes::spanOf(int i) const
{
    const int last = m_last;
    if (m_starts[last] <= i && i < m_starts[last] + m_spans[last].length)
        return last;
    // The first start beyond `i` is the next run's: with starts 0, 10 and 25, byte 12 finds index
    // 2, so run 1.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), i);
    m_last = int(after - m_starts.cbegin()) - 1;
    return m_last;
}

uchar KeptBytes::at(int i) const
{
    const int s = spanOf(i);
    return uchar(m_bytes.at(m_spans[s].from + i - m_starts[s]));
}

int KeptBytes::read(int from, char *out, int count) const
{
    int copied = 0;
    while (copied < count && from + copied < m_size) {
        const int s = spanOf(from + copied);
        const int offset = from + copied - m_starts[s];
        // Stops at the run's end; the next turn continues in the following run.
        const int n = std::min(count - copied, m_spans[s].length - offset);
        std::memcpy(out + copied, m_bytes.constData() + m_spans[s].from + offset, size_t(n));
        copied += n;
    }
    return copied;
}

int KeptBytes::indexOfFF(int from) const
{
    while (from < m_size) {
        const int s = spanOf(from);
        const int offset = from - m_starts[s];
        const char *start = m_bytes.constData() + m_spans[s].from;
        const void *ff = std::memchr(start + offset, 0xFF, size_t(m_spans[s].length - offset));
        if (ff)
            return m_starts[s] + int(static_cast<const char *>(ff) - start);
        from = m_starts[s] + m_spans[s].length;
    }
    return m_size;
}

QByteArray KeptBytes::joined() const
{
    // Needs no filling, as read() overwrites all m_size bytes.
    QByteArray out(m_size, Qt::Uninitialized);
    read(0, out.data(), m_size);
    return out;
}
