/*
 * Computes the doubling, capped retry wait and restarts its deadline on each failure.
 */
#include "service/retrybackoff.h"

#include <QtGlobal>

void RetryBackoff::setDelays(qint64 firstMs, qint64 maxMs)
{
    // At least 1, because a delay of 0 means "not waiting".
    m_firstMs = qMax<qint64>(firstMs, 1);
    m_maxMs = qMax(maxMs, m_firstMs);
}

void RetryBackoff::failed()
{
    // With the default limits: 10000, 20000, ... 2560000, then 3600000.
    m_delayMs = m_delayMs > 0 ? qMin(m_delayMs * 2, m_maxMs) : m_firstMs;
    m_due.setRemainingTime(m_delayMs);
}
