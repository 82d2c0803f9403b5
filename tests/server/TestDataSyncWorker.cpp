/*
 * Runs the sync worker on a database file and judges it by two results: the history documents the
 * sample server received and the bytes of the saved state file. The database fixture and the
 * server are made once, while init gives each case empty tables, a new data directory and a new
 * worker. The server's history is not cleared there, so cases count posts relative to a number
 * taken before their sync. The usual path is to change rows, call touchDatabase, run syncOnce,
 * then read posts and the state file.
 */
#include "client/database/softwaredao.h"
#include "client/server/datasyncworker.h"
#include "tests/database/daofixture.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// QDataStream's QString: big-endian byte length, then UTF-16BE.
QByteArray str(const QString &s)
{
    QByteArray out;
    // The length counts bytes, not characters: "V10" becomes 00 00 00 06, then 00 56 00 31 00 30.
    const quint32 len = quint32(s.size() * 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((len >> shift) & 0xFF));
    // Walks UTF-16 code units, so a character outside the basic plane goes out as its two
    // surrogates, high byte first in both.
    for (const QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

QByteArray i64(qint64 v)
{
    QByteArray out;
    // The cast to unsigned keeps the shift well defined for negative values; -1 gives eight FF
    // bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((quint64(v) >> shift) & 0xFF));
    return out;
}

// The fixed version, architecture and default user equal what init sets on the worker, so such an
// item looks like one the worker wrote itself.
InstallHistoryItem item(const QString &appId, const QString &instTime, const QString &instVer,
                        const QString &userId = QStringLiteral("255"))
{
    return {userId, appId, QStringLiteral("V10"), QStringLiteral("amd64"), instTime, instVer};
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The install-history sync against a temporary installed-software database
// and the sample store server. The local time zone is fixed at UTC+8 (TZ).
class TestDataSyncWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void stateFileName_data();
    void stateFileName();
    void stateFileBytes();
    void damagedStateFileIsAbsent_data();
    void damagedStateFileIsAbsent();
    void firstSyncPostsEveryRow();
    void unchangedDatabasePostsNothing();
    void removalsAndUpgrades();
    void unreadableTableReportsNothing();
    void requestsAreHandledOneAfterAnother();

private:
    bool addRow(const QString &package, qint64 id, const QString &cv, qint64 installedTime);
    void touchDatabase();
    // Runs startSync(0) and waits until the worker says it finished.
    void syncOnce();
    QList<QJsonObject> posts() const;
    // The 255 must match setUserId in init, because the user id is part of the file name. The path
    // changes with each case's data directory.
    QString statePath() const { return DataSyncWorker::stateFilePath(m_dataDir->path(), 255); }

    std::unique_ptr<DaoFixture> m_db;
    std::unique_ptr<SampleServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<DataSyncWorker> m_worker;
    // Modification time last given to the database file, in milliseconds. It is not reset between
    // cases, so it only grows and every touchDatabase yields a time not used before.
    qint64 m_dbTime = 1700000000000;
};

void TestDataSyncWorker::initTestCase()
{
    m_db.reset(new DaoFixture);
    QVERIFY(m_db->isValid());
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
    QVERIFY(m_server->writeServerConfig(m_db->root().appDir()));
}

// A new data directory holds no state file, so the first sync of a case reports all rows as new
// unless the case writes a state file itself.
void TestDataSyncWorker::init()
{
    m_db->clearTables();
    m_dataDir.reset(new QTemporaryDir);
    m_worker.reset(new DataSyncWorker);
    m_worker->setUserId(255);
    m_worker->setSysArch(QStringLiteral("amd64"));
    m_worker->setSysVer(QStringLiteral("V10"));
    m_worker->setDataDir(m_dataDir->path());
}

// Inserts one installed row. Only the id, version and time show up in the posted documents; title,
// size, method and category are filler. The result is returned so that callers can wrap the call
// in QVERIFY.
bool TestDataSyncWorker::addRow(const QString &package, qint64 id, const QString &cv,
                                qint64 installedTime)
{
    SoftwareModel row;
    row.packageName = package;
    row.softwareId = id;
    row.title = package;
    row.cv = cv;
    row.installedTime = installedTime;
    row.size = 1;
    row.status = SoftwareStatus::Installed;
    row.method = 0;
    row.categoryId = 1;
    return SoftwareDao().add_software(row);
}

// Gives the database file a new modification time, which the worker saves and compares to decide
// whether a sync is needed. Call it after the last write to the database, since a later write to
// the file would replace the time set here.
void TestDataSyncWorker::touchDatabase()
{
    QFile db(DataSyncWorker::databasePath());
    // ReadWrite opens without truncating; WriteOnly alone would empty the database.
    QVERIFY(db.open(QIODevice::ReadWrite));
    // A whole second per step stays visible on file systems that store coarse times.
    m_dbTime += 1000;
    QVERIFY(db.setFileTime(QDateTime::fromMSecsSinceEpoch(m_dbTime), QFileDevice::FileModificationTime));
}

void TestDataSyncWorker::syncOnce()
{
    int finished = 0;
    // The lambda counts into a local variable, so the connection has to be gone before this method
    // returns normally.
    auto link = connect(m_worker.get(), &DataSyncWorker::syncFinished, this, [&] { ++finished; });
    m_worker->startSync(0);
    // Waiting spins the event loop, which delivers the signal. A finished sync does not prove that
    // the post has arrived, so callers expecting one wait for posts() as well.
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
    disconnect(link);
}

// Fetches the received history documents, oldest first. The server keeps each one as a string of
// JSON text inside its own JSON state, hence the second parse per entry. If the state request
// fails the list is empty, which shows up as a wrong count in the caller.
QList<QJsonObject> TestDataSyncWorker::posts() const
{
    QByteArray body;
    if (m_server->request("GET", QStringLiteral("/__test/state"), &body) != 200)
        return {};
    QList<QJsonObject> out;
    const QJsonArray history = QJsonDocument::fromJson(body).object().value(QStringLiteral("installHistory")).toArray();
    for (const QJsonValue &v : history)
        out << QJsonDocument::fromJson(v.toString().toUtf8()).object();
    return out;
}

// The user id appears in upper-case hexadecimal without padding: 10 gives A, 255 gives FF, and -1,
// taken as 32-bit unsigned, gives FFFFFFFF. In the last row %1 stands for the home directory,
// known only when the case runs.
void TestDataSyncWorker::stateFileName_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("expected");

    QTest::newRow("user 0") << QStringLiteral("/d") << 0 << QStringLiteral("/d/brelsync_0.lstd");
    QTest::newRow("user 255") << QStringLiteral("/d") << 255 << QStringLiteral("/d/brelsync_FF.lstd");
    QTest::newRow("negative as unsigned") << QStringLiteral("/d") << -1
                                          << QStringLiteral("/d/brelsync_FFFFFFFF.lstd");
    QTest::newRow("no directory: the user's own")
        << QString() << 10 << QStringLiteral("%1/.pril/zuzuzozo/brelsync_A.lstd");
}

void TestDataSyncWorker::stateFileName()
{
    QFETCH(QString, dir);
    QFETCH(int, userId);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // HOME points to a temporary directory just for the one call. It is put back before the
    // comparison because a failing QCOMPARE returns at once and would leave the changed value to
    // later cases.
    qputenv("HOME", home.path().toUtf8());
    const QString path = DataSyncWorker::stateFilePath(dir, userId);
    qputenv("HOME", oldHome);
    // arg is applied only where there is a %1, as QString::arg warns about a string without a
    // place marker.
    QCOMPARE(path, expected.contains(QLatin1String("%1")) ? expected.arg(home.path()) : expected);
}

// Pins the file format byte by byte: head text, time, count, then six strings per item. The
// expected bytes are built by str and i64 rather than by the worker, so a matching mistake in
// writeState and readState cannot hide.
void TestDataSyncWorker::stateFileBytes()
{
    InstallHistoryState state;
    state.head = DataSyncWorker::kStateHead;
    // Eight different byte values, so that a swapped order or a narrower integer shows.
    state.dbTime = 0x0102030405060708;
    state.count = 2;
    state.items = {item(QStringLiteral("7"), QStringLiteral("2023-11-15"), QStringLiteral("1.0")),
                   item(QStringLiteral("12"), QStringLiteral("1970-01-01"), QStringLiteral("版本2"))};
    const QString path = m_dataDir->filePath(QStringLiteral("s.lstd"));
    QVERIFY(DataSyncWorker::writeState(path, state));

    QByteArray expected = str(QStringLiteral("ZEBYNC-BS-FE35D04X")) + i64(0x0102030405060708) + i64(2);
    // The field order here is part of the format; it is the same order in which item() fills the
    // struct.
    for (const InstallHistoryItem &i : state.items)
        expected += str(i.userId) + str(i.appId) + str(i.sysVer) + str(i.sysArch) + str(i.instTime)
            + str(i.instVer);
    // Checks the length prefix without relying on str: the head has 18 characters, 36 bytes in
    // UTF-16, which is 0x24.
    QCOMPARE(fileBytes(path).left(4).toHex(), QByteArray("00000024"));
    QCOMPARE(fileBytes(path), expected);

    InstallHistoryState read;
    QVERIFY(DataSyncWorker::readState(path, read));
    QCOMPARE(read.dbTime, state.dbTime);
    QCOMPARE(read.items.size(), 2);
    QCOMPARE(read.items.at(1).instVer, QStringLiteral("版本2"));

    // Writing does not create missing directories; it reports failure.
    QVERIFY(!DataSyncWorker::writeState(m_dataDir->filePath(QStringLiteral("no/such/dir/s.lstd")), state));
}

// Each row spoils a different part of a file, so that the reader has to notice it at a different
// point.
void TestDataSyncWorker::damagedStateFileIsAbsent_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray head = str(QStringLiteral("ZEBYNC-BS-FE35D04X")) + i64(5);
    const QByteArray one = str(QStringLiteral("255")) + str(QStringLiteral("1")) + str(QStringLiteral("V10"))
        + str(QStringLiteral("amd64")) + str(QStringLiteral("2023-11-15")) + str(QStringLiteral("1.0"));

    QTest::newRow("empty file") << QByteArray();
    // Ten bytes are the 4-byte length and 3 of the 18 characters.
    QTest::newRow("cut inside the head") << head.left(10);
    QTest::newRow("count larger than the items") << head + i64(3) + one;
    // The last string announces 6 bytes for "1.0" and has only 3 left, a cut in the middle of a
    // character.
    QTest::newRow("cut inside an item") << head + i64(1) + one.left(one.size() - 3);
    // A reader that reserved room for the announced count before reading items would break here.
    QTest::newRow("huge count") << head + i64(Q_INT64_C(0x7fffffffffffffff)) + one;
    QTest::newRow("negative count") << head + i64(-1);
    // Everything after the head is well formed, so only the head text can cause the refusal.
    QTest::newRow("foreign head") << str(QStringLiteral("SOMETHING-ELSE")) + i64(5) + i64(1) + one;
}

void TestDataSyncWorker::damagedStateFileIsAbsent()
{
    QFETCH(QByteArray, content);
    QFile file(statePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    InstallHistoryState state;
    QVERIFY(!DataSyncWorker::readState(statePath(), state));
    // Holds also for the row whose first item is complete: a failed read leaves no partial list
    // behind.
    QVERIFY(state.items.isEmpty());

    // The sync then reports every installed app as new and rewrites the file.
    QVERIFY(addRow(QStringLiteral("a"), 1, QStringLiteral("1.0"), 1700000000000));
    touchDatabase();
    const int before = posts().size();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 1);
    const QJsonObject doc = posts().last();
    QCOMPARE(doc.value(QStringLiteral("instapps")).toArray().size(), 1);
    QCOMPARE(doc.value(QStringLiteral("uninstapps")).toArray().size(), 0);
    QVERIFY(DataSyncWorker::readState(statePath(), state));
    QCOMPARE(state.items.size(), 1);
}

void TestDataSyncWorker::firstSyncPostsEveryRow()
{
    // 1700000000000 is 22:13 on 14 November 2023 in UTC and 06:13 on the 15th at UTC+8, so the
    // expected 2023-11-15 also proves that local dates are used.
    QVERIFY(addRow(QStringLiteral("nine"), 9, QStringLiteral("9.0"), 1700000000000));
    QVERIFY(addRow(QStringLiteral("ten"), 10, QStringLiteral("10.0"), 1700000100000));
    // Two rows without a store id: the one listed last (oldest) wins.
    QVERIFY(addRow(QStringLiteral("local-new"), -1, QStringLiteral("new"), 1600000000000));
    QVERIFY(addRow(QStringLiteral("local-old"), -1, QStringLiteral("old"), -1));
    touchDatabase();
    const int before = posts().size();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 1);

    // Added items in ascending key text: "-1", "10", "9"; keys sorted in each object.
    QByteArray body;
    // Reads the document as raw text instead of through posts(): parsing it would lose the key
    // order and spacing that are compared here.
    m_server->request("GET", QStringLiteral("/__test/state"), &body);
    const QString raw = QJsonDocument::fromJson(body).object().value(QStringLiteral("installHistory"))
                            .toArray().last().toString();
    QCOMPARE(raw,
             QStringLiteral(
                 "{\"instapps\":["
                 "{\"appId\":\"-1\",\"instTime\":\"1970-01-01\",\"instVer\":\"old\",\"sysArch\":\"amd64\",\"sysVer\":\"V10\",\"userId\":\"255\"},"
                 "{\"appId\":\"10\",\"instTime\":\"2023-11-15\",\"instVer\":\"10.0\",\"sysArch\":\"amd64\",\"sysVer\":\"V10\",\"userId\":\"255\"},"
                 "{\"appId\":\"9\",\"instTime\":\"2023-11-15\",\"instVer\":\"9.0\",\"sysArch\":\"amd64\",\"sysVer\":\"V10\",\"userId\":\"255\"}"
                 "],\"uninstapps\":[]}"));

    // Sent as the form field installData of the history request.
    bool found = false;
    for (const auto &entry : m_server->requestLog()) {
        const QJsonObject e = entry.toObject();
        // endsWith leaves the configured path prefix out of the check.
        if (e.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/user/installHistory/getInstallData"))) {
            // The request log carries bodies in base64.
            const QByteArray form = QByteArray::fromBase64(e.value(QStringLiteral("body")).toString().toLatin1());
            found = found || form.startsWith("installData=");
        }
    }
    QVERIFY(found);

    InstallHistoryState state;
    QVERIFY(DataSyncWorker::readState(statePath(), state));
    QCOMPARE(state.head, DataSyncWorker::kStateHead);
    QCOMPARE(state.dbTime, m_dbTime);
    // Three items for four rows, because the two rows with id -1 fall together under one key.
    QCOMPARE(state.count, qint64(3));
    QCOMPARE(state.items.at(0).appId, QStringLiteral("-1"));
}

void TestDataSyncWorker::unchangedDatabasePostsNothing()
{
    QVERIFY(addRow(QStringLiteral("a"), 1, QStringLiteral("1.0"), 1700000000000));
    touchDatabase();
    int before = posts().size();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 1);
    const QByteArray saved = fileBytes(statePath());

    // An expected message that does not come fails the test, so this proves that the second sync
    // stopped at the unchanged file time.
    QTest::ignoreMessage(QtDebugMsg, "no changes to app list, do not need sync");
    syncOnce();
    QCOMPARE(fileBytes(statePath()), saved);

    // A changed time with the same apps: two empty lists, and the new time kept.
    touchDatabase();
    syncOnce();
    // Two posts since the start for three syncs: the one in between sent nothing.
    QTRY_COMPARE(posts().size(), before + 2);
    QCOMPARE(posts().last(), QJsonObject({{QStringLiteral("instapps"), QJsonArray()},
                                          {QStringLiteral("uninstapps"), QJsonArray()}}));
    InstallHistoryState state;
    QVERIFY(DataSyncWorker::readState(statePath(), state));
    QCOMPARE(state.dbTime, m_dbTime);
    QCOMPARE(state.items.size(), 1);
}

// Matches saved items with installed rows by app id. Ids present only in the table are reported as
// installed, ids present only in the state as removed, and ids in both keep their saved values.
void TestDataSyncWorker::removalsAndUpgrades()
{
    QVERIFY(addRow(QStringLiteral("keep"), 1, QStringLiteral("1.0"), 1700000000000));
    QVERIFY(addRow(QStringLiteral("gone"), 2, QStringLiteral("2.0"), 1700000000000));
    touchDatabase();
    const int before = posts().size();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 1);

    // Written by another user before: its old values go out unchanged on removal.
    InstallHistoryState state;
    QVERIFY(DataSyncWorker::readState(statePath(), state));
    // Items are saved in key order, so index 1 is app "2", the one removed below.
    state.items[1].userId = QStringLiteral("77");
    // A second item for app "1", which stays installed. It tests that at most one saved item per
    // app survives.
    state.items.append(item(QStringLiteral("1"), QStringLiteral("2000-01-01"), QStringLiteral("dup")));
    QVERIFY(DataSyncWorker::writeState(statePath(), state));

    // "keep" upgraded, "gone" removed, "fresh" installed.
    QVERIFY(m_db->exec(QStringLiteral("db_connection"),
                       QStringLiteral("update vam_installed_software set cv = ?, installedtime = ? "
                                      "where packageName = ?"),
                       {QStringLiteral("1.5"), qint64(1710000000000), QStringLiteral("keep")}));
    QVERIFY(SoftwareDao().deleteByPackage(QStringLiteral("gone")));
    QVERIFY(addRow(QStringLiteral("fresh"), 3, QStringLiteral("3.0"), 1710000000000));
    touchDatabase();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 2);

    const QJsonObject doc = posts().last();
    const QJsonArray added = doc.value(QStringLiteral("instapps")).toArray();
    const QJsonArray removed = doc.value(QStringLiteral("uninstapps")).toArray();
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.at(0).toObject().value(QStringLiteral("appId")).toString(), QStringLiteral("3"));
    // The removed app and the second saved item of a still installed app.
    QCOMPARE(removed.size(), 2);
    QCOMPARE(removed.at(0).toObject().value(QStringLiteral("appId")).toString(), QStringLiteral("2"));
    QCOMPARE(removed.at(0).toObject().value(QStringLiteral("userId")).toString(), QStringLiteral("77"));
    QCOMPARE(removed.at(1).toObject().value(QStringLiteral("instVer")).toString(), QStringLiteral("dup"));

    QVERIFY(DataSyncWorker::readState(statePath(), state));
    // Of three saved items one remains, joined by "fresh"; the removed app and the duplicate are
    // gone from the file too.
    QCOMPARE(state.items.size(), 2);
    // The upgrade is not reported: the first report's values stay.
    QCOMPARE(state.items.at(0).appId, QStringLiteral("1"));
    QCOMPARE(state.items.at(0).instVer, QStringLiteral("1.0"));
    QCOMPARE(state.items.at(0).instTime, QStringLiteral("2023-11-15"));
    QCOMPARE(state.items.at(1).appId, QStringLiteral("3"));
}

// A failed read must not pass for an empty table, or every saved app would be reported as removed.
void TestDataSyncWorker::unreadableTableReportsNothing()
{
    QVERIFY(addRow(QStringLiteral("a"), 1, QStringLiteral("1.0"), 1700000000000));
    touchDatabase();
    const int before = posts().size();
    syncOnce();
    QTRY_COMPARE(posts().size(), before + 1);
    const QByteArray saved = fileBytes(statePath());

    // Renaming the table makes the query fail while the database file itself stays in place.
    QVERIFY(m_db->exec(QStringLiteral("db_connection"),
                       QStringLiteral("alter table vam_installed_software rename to hidden")));
    // Without a new file time the sync would end at the time check and not reach the failing
    // query.
    touchDatabase();
    QTest::ignoreMessage(QtWarningMsg,
                         "DataSyncWorker::sync: cannot read the installed-software table, sync skipped");
    syncOnce();
    // The table gets its name back before the checks, since the fixture is shared with later cases
    // and a failing check returns early.
    QVERIFY(m_db->exec(QStringLiteral("db_connection"),
                       QStringLiteral("alter table hidden rename to vam_installed_software")));
    // There is no event to wait for when nothing should be sent, so an unwanted post gets 300 ms
    // to arrive.
    QTest::qWait(300);
    QCOMPARE(posts().size(), before + 1);
    // The old file time stays saved too, so the change still counts as not yet synced.
    QCOMPARE(fileBytes(statePath()), saved);
}

void TestDataSyncWorker::requestsAreHandledOneAfterAnother()
{
    QVERIFY(addRow(QStringLiteral("a"), 1, QStringLiteral("1.0"), 1700000000000));
    touchDatabase();
    const int before = posts().size();
    int finished = 0;
    // With the test object as context the counter is changed on its own thread, whichever thread
    // emits the signal.
    connect(m_worker.get(), &DataSyncWorker::syncFinished, this, [&] { ++finished; });
    // A delayed request and two at once, the last from another thread.
    m_worker->startSync(150);
    m_worker->startSync(0);
    QThread *other = QThread::create([this] { m_worker->startSync(0); });
    other->start();
    // The thread must have ended before the delete, as destroying a running QThread aborts the
    // program.
    QVERIFY(other->wait(5000));
    delete other;
    QTRY_COMPARE_WITH_TIMEOUT(finished, 3, 10000);
    QTest::qWait(200);
    // Checked again after a pause to catch a surplus signal: three requests give three finishes,
    // even when a request finds nothing to do.
    QCOMPARE(finished, 3);
    // Only the first found a change.
    QCOMPARE(posts().size(), before + 1);
}

ZZ_TEST_GUILESS_MAIN(TestDataSyncWorker)
#include "TestDataSyncWorker.moc"
