#pragma once

#include <QByteArray>
#include <QVector>

// A run of bytes of a picture.
struct Span
{
    int from = 0;
    int length = 0;
};

// The bytes a decoder reads of a picture: some runs of it, in order, read in
// place. The picture is never copied to join them: the runs kept of a
// picture at the size bound would double what its decode holds.
class KeptBytes
{
public:
    KeptBytes() = default;
    // All of `bytes`.
    explicit KeptBytes(const QByteArray &bytes);
    KeptBytes(const QByteArray &bytes, const QVector<Span> &spans);

    int size() const { return m_size; }
    // The byte at `i`, 0 <= i < size().
    uchar at(int i) const;
    // Copies the bytes from `from` on into `out`, at most `count`; how
    // many it copied.
    int read(int from, char *out, int count) const;
    // Where the first 0xFF at or after `from` lies; size() when none does.
    int indexOfFF(int from) const;
    // The kept bytes joined (for tests and small pictures).
    QByteArray joined() const;
    // Whether these are kept of the very bytes `bytes` holds (its shared
    // data, not an equal copy).
    bool isOf(const QByteArray &bytes) const { return !bytes.isEmpty() && m_bytes.isSharedWith(bytes); }
    // Whether nobody but these holds their picture any more.
    bool heldAlone() const { return m_bytes.isDetached(); }

private:
    // The run holding kept byte `i`.
    int spanOf(int i) const;

    QByteArray m_bytes;
    QVector<Span> m_spans;
    QVector<int> m_starts; // where each run starts among the kept bytes
    int m_size = 0;
    mutable int m_last = 0; // the run the last look-up found: reads go forward
};
