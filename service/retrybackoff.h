#pragma once

#include <QDeadlineTimer>

// The growing wait before a failed step is tried again: the first failure
// waits `firstMs`, every further one twice as long as the one before, at
// most `maxMs`; a success clears the wait.
class RetryBackoff
{
public:
    void setDelays(qint64 firstMs, qint64 maxMs);
    // A retry is not due yet.
    bool isWaiting() const { return m_delayMs > 0 && !m_due.hasExpired(); }
    // The wait the last failure set; 0 after a success.
    qint64 delayMs() const { return m_delayMs; }
    void failed();
    void succeeded() { m_delayMs = 0; }

private:
    qint64 m_firstMs = 10000;
    qint64 m_maxMs = 3600000;
    qint64 m_delayMs = 0;
    QDeadlineTimer m_due;
};
