/*
 * Makes a random key for one script run, hands it out as an input line and checks incoming reports
 * against it, counting refusals between log lines.
 */
#include "client/package/qapt/reportkey.h"

#include <QDebug>
#include <QRandomGenerator>

namespace QApt {

namespace {
const int KeyBytes = 32;
// A flood of refused reports leaves one line in the log per this period.
const qint64 RefusedLogPeriodMs = 10000;
} // namespace

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Returning early reveals only the length, and it keeps b.at(i) in range below.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

ReportKey::ReportKey()
{
    QByteArray bytes(KeyBytes, '\0');
    // fillRange counts 32-bit words, here 32 / 4 = 8, so KeyBytes must stay a multiple of 4 or the
    // last bytes remain zero.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          KeyBytes / int(sizeof(quint32)));
    m_hex = bytes.toHex();
}

QByteArray ReportKey::line() const
{
    return "key " + m_hex + '\n';
}

bool ReportKey::accepts(const QStringList &fields)
{
    // A report too short to have the field yields an empty string, which fails on length.
    if (equalInConstantTime(fields.value(Field).toLatin1(), m_hex))
        return true;
    logRefused();
    return false;
}

void ReportKey::logRefused()
{
    ++m_refusedSinceLog;
    // The first refusal is logged at once. With refusals at 0, 2, 5 and 12 s, the lines come at 0
    // s (count 1) and 12 s (count 3).
    if (m_lastLog.isValid() && m_lastLog.elapsed() < RefusedLogPeriodMs)
        return;
    qWarning() << "package script report without the key of this run, ignored:"
               << m_refusedSinceLog << "since the last such message";
    m_refusedSinceLog = 0;
    m_lastLog.start();
}

QString ReportKey::withoutKey(QStringList fields)
{
    // The field is emptied, not removed, so that later fields keep their positions.
    if (fields.size() > Field)
        fields[Field].clear();
    return fields.join(QLatin1Char(';'));
}

} // namespace QApt
