#pragma once

// The frame of one data-access operation: the lock file for the whole
// operation, the connection (the caller's, or this thread's kept connection
// to the file of the named one) and the end of the unit of work. Every
// data-access source file includes it after connection.h and gets its own
// copy, bound to its own lock object.

#include "client/database/connection.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace {

class DaoOperation
{
public:
    enum GivenConnection {
        LeaveGivenOpen, // the caller commits and closes its connection
        CloseGiven,     // the operation ends the caller's connection too
    };

    // Takes the lock, then uses `given` when it is not null, else opens
    // `connectionName`. Nothing is opened when the lock wait ran out.
    DaoOperation(const QString &connectionName, QSqlDatabase *given,
                 GivenConnection policy = LeaveGivenOpen)
    {
        if (m_lock.timedOut())
            return;
        if (given) {
            m_db = *given;
            m_close = policy == CloseGiven;
        } else {
            m_db = operationConnection(connectionName);
            m_kept = true;
        }
    }

    // Ends the unit of work (commit, rollback on failure; a given connection
    // is also closed) where this operation owns it; the lock is released
    // afterwards.
    ~DaoOperation()
    {
        if (!m_db.isOpen())
            return;
        if (m_kept)
            endOperationConnection(m_db);
        else if (m_close)
            closeConnection(m_db);
    }

    DaoOperation(const DaoOperation &) = delete;
    DaoOperation &operator=(const DaoOperation &) = delete;

    bool isOpen() const { return !m_lock.timedOut() && m_db.isOpen(); }

    // Ends this operation's own unit of work now and tells whether it was
    // kept: a commit fails while another connection still reads the file.
    // A given connection is left to its caller (true).
    bool commit()
    {
        if (!m_kept || !m_db.isOpen())
            return true;
        m_kept = false;
        if (m_db.commit())
            return true;
        qWarning() << "database write not kept:" << m_db.lastError().text();
        m_db.rollback();
        return false;
    }
    QSqlDatabase &db() { return m_db; }

private:
    DbOperationLock m_lock; // declared first: taken first, released last
    QSqlDatabase m_db;
    bool m_close = false;
    bool m_kept = false;
};

} // namespace
