#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

namespace QApt {

// The secret of one run of the root package script. Any local user can send
// a datagram to the reply port, and with a source address of its choosing,
// so neither the port nor the sender's address tells who sent a report. The
// receiver makes a fresh key per run and writes it as the script's first
// line of input ("key <hex>"), a pipe no other user can read; the script
// puts it into field 5 of every report, and only reports that carry it count.
class ReportKey
{
public:
    // Field 5 of a report: the key.
    static const int Field = 5;

    ReportKey();

    // "key <64 hex digits>\n", the script's first line of input.
    QByteArray line() const;
    QByteArray hex() const { return m_hex; }

    // Whether the report's field 5 is this key (compared in constant time).
    // A refused report is logged, at most once every few seconds.
    bool accepts(const QStringList &fields);

    // The report without its key (field 5 emptied), for messages and logs.
    static QString withoutKey(QStringList fields);

private:
    void logRefused();

    QByteArray m_hex;
    QElapsedTimer m_lastLog;
    int m_refusedSinceLog = 0;
};

// Whether two byte strings are equal, in a time that does not depend on
// where they first differ.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b);

} // namespace QApt
