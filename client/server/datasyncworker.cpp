/*
 * Compares the installed-software table with the list of apps saved at the last sync, uploads what
 * was added and removed, and saves the new list. startSync raises syncStarted, whose handler runs
 * sync in the worker's own thread; syncFinished then clears the running flag. Inside sync the
 * order is saved state, database file time, table, comparison, upload and last the rewritten state
 * file. An unchanged file time, a missing database or an unreadable table ends the sync early and
 * leaves the state file as it was.
 */
#include "client/server/datasyncworker.h"

#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/softwaredao.h"
#include "client/server/httpconn.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>

const QString DataSyncWorker::kStateHead = QStringLiteral("ZEBYNC-BS-FE35D04X");

namespace {

QJsonObject toJson(const InstallHistoryItem &item)
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), item.userId);
    o.insert(QStringLiteral("appId"), item.appId);
    o.insert(QStringLiteral("sysVer"), item.sysVer);
    o.insert(QStringLiteral("sysArch"), item.sysArch);
    o.insert(QStringLiteral("instTime"), item.instTime);
    o.insert(QStringLiteral("instVer"), item.instVer);
    return o;
}

QJsonArray toJson(const QList<InstallHistoryItem> &items)
{
    QJsonArray array;
    for (const InstallHistoryItem &item : items)
        array.append(toJson(item));
    return array;
}

// Counts the rows of the installed-software table under the database lock;
// -1 when the table cannot be read.
int countInstalledRows(QSqlDatabase db)
{
    DbOperationLock lock;
    if (lock.timedOut() || (!db.isOpen() && !db.open()))
        return -1;
    int count = -1;
    {
        // The query sits in a block of its own so that it is gone before the connection is closed.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(1) from vam_installed_software")) && q.next())
            count = q.value(0).toInt();
    }
    db.close();
    return count;
}

// Reads every installed row, newest installation first, through a connection
// of this thread's own to the file of "db_connection" (a Qt connection serves
// only the thread that made it). False when the table could not be read; an
// empty table is read as such.
bool readInstalledRows(QVariantList &rows)
{
    static std::atomic<int> serial{0};
    // addDatabase replaces a connection of the same name, so each call takes a fresh number.
    const QString name = QStringLiteral("datasync_connection_%1").arg(++serial);
    bool ok = false;
    {
        // This handle must go out of scope before removeDatabase below, which expects no handle of
        // the connection to be in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(DataSyncWorker::databasePath());
        if (db.open()) {
            db.transaction();
            SoftwareDao dao;
            dao.listSoftwares(rows, &db);
            if (db.isOpen())
                closeConnection(db);
            // Nothing listed may also mean a missing table or a lock that
            // could not be had: make sure the table is really empty.
            ok = !rows.isEmpty() || countInstalledRows(db) == 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

DataSyncWorker::DataSyncWorker(QObject *parent)
    : QObject(parent)
{
    // With automatic connections a signal emitted in another thread is queued to the worker's
    // thread, while syncFinished, emitted there by the handler, calls its slot directly.
    connect(this, &DataSyncWorker::syncStarted, this, &DataSyncWorker::handleSyncStarted);
    connect(this, &DataSyncWorker::syncFinished, this, &DataSyncWorker::handleSyncFinished);
    moveToThread(&m_thread);
    m_thread.start();
}

DataSyncWorker::~DataSyncWorker()
{
    // A sync in progress is finished first: quit ends the event loop once the current handler
    // returns, and wait blocks until then. So do not destroy the worker in its own thread.
    m_thread.quit();
    m_thread.wait();
}

void DataSyncWorker::setUserId(int id)
{
    userId = id;
}

void DataSyncWorker::setSysArch(const QString &arch)
{
    sysArch = arch;
}

void DataSyncWorker::setSysVer(const QString &ver)
{
    sysVer = ver;
}

void DataSyncWorker::setDataDir(const QString &dir)
{
    dataDir = dir;
}

void DataSyncWorker::startSync(int delayMs)
{
    // Zero emits in the calling thread, and the connection queues the handler to the worker. A
    // delay uses a timer bound to the worker, so the signal is emitted in the worker's thread.
    if (delayMs == 0)
        emit syncStarted();
    else
        QTimer::singleShot(delayMs, this, [this] { emit syncStarted(); });
}

void DataSyncWorker::handleSyncStarted()
{
    if (m_running) {
        qInfo() << "sync is running, ignore this time";
        return;
    }
    m_running = true;
    sync(dataDir, userId, sysArch, sysVer);
    emit syncFinished();
}

void DataSyncWorker::handleSyncFinished()
{
    m_running = false;
}

QString DataSyncWorker::stateFilePath(const QString &dir, int userId)
{
    const QString base = dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.pril/zuzuzozo") : dir;
    // User 255 gives brelsync_FF.lstd, and -1 wraps to FFFFFFFF. Both texts go through one arg
    // call, so a percent sign in the directory is not taken for a placeholder.
    return QStringLiteral("%1/brelsync_%2.lstd")
        .arg(base, QString::number(quint32(userId), 16).toUpper());
}

QString DataSyncWorker::databasePath()
{
    return SystemPaths::appDir() + QStringLiteral("/dudodavudevozu.db");
}

void DataSyncWorker::sync(const QString &dir, int userId, const QString &sysArch,
                          const QString &sysVer)
{
    const QString statePath = stateFilePath(dir, userId);
    InstallHistoryState saved;
    // Without a usable state file the saved list is empty, so every app in the table counts as
    // added and none as removed.
    const bool haveSaved = readState(statePath, saved);

    const QFileInfo dbFile(databasePath());
    if (!dbFile.exists()) {
        qWarning() << "DataSyncWorker::sync: no installed-software database at" << dbFile.filePath();
        return;
    }
    // Taken before the table is read: a change made during the reading gives the file a later time
    // than the one saved, and the next sync looks again.
    const qint64 dbTime = dbFile.lastModified().toMSecsSinceEpoch();
    if (haveSaved && dbTime == saved.dbTime) {
        qDebug() << "no changes to app list, do not need sync";
        return;
    }

    QVariantList rows;
    if (!readInstalledRows(rows)) {
        // Reporting every saved app as removed would be wrong; try next time.
        qWarning() << "DataSyncWorker::sync: cannot read the installed-software table, sync skipped";
        return;
    }
    QMap<QString, SoftwareModel> installed;
    for (const QVariant &row : qAsConst(rows)) {
        const SoftwareModel model = row.value<SoftwareModel>();
        installed.insert(QString::number(model.softwareId), model);
    }

    // Apps known to both sides are struck from the map, so what remains in it is new. With 3 and 5
    // saved and 5 and 8 in the table, 3 goes to removed, 5 stays saved and 8 is left to be added.
    QList<InstallHistoryItem> removed;
    for (auto it = saved.items.begin(); it != saved.items.end();) {
        if (installed.remove(it->appId) > 0) {
            ++it;
        } else {
            removed.append(*it);
            it = saved.items.erase(it);
        }
    }

    QList<InstallHistoryItem> added;
    const QString userText = QString::number(quint32(userId));
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        InstallHistoryItem item;
        item.userId = userText;
        item.appId = it.key();
        item.sysVer = sysVer;
        item.sysArch = sysArch;
        item.instTime = QDateTime::fromSecsSinceEpoch(it.value().installedTime / 1000)
                            .toString(QStringLiteral("yyyy-MM-dd"));
        item.instVer = it.value().cv;
        added.append(item);
    }

    uploadChanges(added, removed);

    saved.items.append(added);
    saved.head = kStateHead;
    saved.count = saved.items.size();
    saved.dbTime = dbTime;
    // Opening a file for writing does not create its directory.
    QDir().mkpath(QFileInfo(statePath).path());
    writeState(statePath, saved);
    qDebug() << "sync app list finished...";
}

bool DataSyncWorker::readState(const QString &path, InstallHistoryState &state)
{
    // Cleared first and assigned again after a complete read, so a failure at any item leaves no
    // partial list.
    state = InstallHistoryState();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    InstallHistoryState read;
    in >> read.head >> read.dbTime >> read.count;
    if (in.status() != QDataStream::Ok || read.head != kStateHead || read.count < 0)
        return false;
    // A damaged file may promise more items than it holds: stop at its end.
    for (qint64 i = 0; i < read.count; ++i) {
        InstallHistoryItem item;
        in >> item.userId >> item.appId >> item.sysVer >> item.sysArch >> item.instTime
            >> item.instVer;
        if (in.status() != QDataStream::Ok) {
            qWarning() << "DataSyncWorker::readState: damaged state file, ignored:" << path;
            return false;
        }
        read.items.append(item);
    }
    state = read;
    return true;
}

bool DataSyncWorker::writeState(const QString &path, const InstallHistoryState &state)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    // The number written is the list's own size, not the count field. The cast fixes it at 64
    // bits, the width readState reads; the order of the fields must match there too.
    out << state.head << state.dbTime << qint64(state.items.size());
    for (const InstallHistoryItem &item : state.items)
        out << item.userId << item.appId << item.sysVer << item.sysArch << item.instTime
            << item.instVer;
    return true;
}

QString DataSyncWorker::uploadDocument(const QList<InstallHistoryItem> &added,
                                       const QList<InstallHistoryItem> &removed)
{
    QJsonObject doc;
    doc.insert(QStringLiteral("instapps"), toJson(added));
    doc.insert(QStringLiteral("uninstapps"), toJson(removed));
    return QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

bool DataSyncWorker::uploadChanges(const QList<InstallHistoryItem> &added,
                                   const QList<InstallHistoryItem> &removed)
{
    // The request runs on by itself; its answer is only logged.
    Http_conn conn;
    // The client is destroyed on return; a request still waiting for its headers is kept by the
    // client's outbox and goes out from this thread's event loop.
    conn.syncAppHistory(uploadDocument(added, removed));
    return true;
}

#include "moc_datasyncworker.cpp"
