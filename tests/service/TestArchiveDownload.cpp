/*
 * Runs ArchiveDownload against a local server and checks both ways a download can finish: moved to
 * its target, or dropped. A test first sets a fault that shapes the server's response, then starts
 * a download into a temporary directory and waits for ended(). Until moveTo() is called the body
 * sits in a staging file, which the tests find by its name pattern. The server is shared by all
 * rows, while the owner object and the directory are new for each one.
 */
#include "service/archivedownload.h"
#include "tests/support/testmain.h"

#include "service/boundedhttpreply.h"

#include "tests/support/sampleserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kStreamPath = QStringLiteral("/data/db/3/pril");
// Being 64-bit, it keeps products such as 1024 * kMiB in 64-bit arithmetic and gives the data rows
// the qint64 type their column requires.
const qint64 kMiB = 1 << 20;
}

// Downloads from the sample server's streaming faults, whose byte i is i % 256.
class TestArchiveDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void wholeBodyLands_data();
    void wholeBodyLands();
    void droppedDownloadLeavesNoFile_data();
    void droppedDownloadLeavesNoFile();

private:
    ArchiveDownload *startDownload(qint64 cap);
    bool setStreamFault(const QString &fault, qint64 length = -1);
    QStringList stagingFiles() const;

    SampleServer *m_server = nullptr;
    QObject *m_owner = nullptr;
    QTemporaryDir *m_dir = nullptr;
};

void TestArchiveDownload::initTestCase()
{
    m_server = new SampleServer({QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
}

void TestArchiveDownload::cleanupTestCase()
{
    delete m_server;
}

void TestArchiveDownload::init()
{
    // The server outlives each row, so a fault set by the previous one must be cleared here.
    m_server->clearFaults();
    m_owner = new QObject;
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestArchiveDownload::cleanup()
{
    // The owner handed to the downloads goes first, while the directory they write to still
    // exists.
    delete m_owner;
    delete m_dir;
}

ArchiveDownload *TestArchiveDownload::startDownload(qint64 cap)
{
    auto *reply = new BoundedHttpReply(QNetworkRequest(QUrl(m_server->baseUrl() + kStreamPath)));
    return new ArchiveDownload(reply, m_dir->path(), cap, m_owner);
}

bool TestArchiveDownload::setStreamFault(const QString &fault, qint64 length)
{
    return m_server->setStreamFault(kStreamPath, fault, length);
}

QStringList TestArchiveDownload::stagingFiles() const
{
    // Hidden files are listed too, so a staging file with a leading dot is not overlooked. The
    // result holds bare names without the directory.
    return QDir(m_dir->path()).entryList({ArchiveDownload::stagingPattern()}, QDir::Files | QDir::Hidden);
}

void TestArchiveDownload::wholeBodyLands_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("length");
    QTest::newRow("empty body") << "length" << qint64(0);
    QTest::newRow("one read and a byte") << "length" << qint64(64 * 1024 + 1);
    // Reading pauses while the writer is behind, and must resume.
    QTest::newRow("far more than the writer may lag") << "length" << 20 * kMiB + 1000;
    QTest::newRow("chunked, empty") << "chunked" << qint64(0);
    // Chunks of 1 byte to 64 KiB, across reads and pauses.
    QTest::newRow("chunked, far more than the writer may lag") << "chunked" << 20 * kMiB + 1000;
}

// Every byte reaches the file, in order, and the file is complete when
// ended() comes; a body exactly at the cap is allowed.
void TestArchiveDownload::wholeBodyLands()
{
    QFETCH(QString, fault);
    QFETCH(qint64, length);
    QVERIFY(setStreamFault(fault, length));
    // The cap equals the body length, so the empty rows run with a cap of 0 and still have to
    // succeed.
    ArchiveDownload *download = startDownload(length);
    QSignalSpy ended(download, &ArchiveDownload::ended);
    QVERIFY(ended.wait(60000));
    QVERIFY2(download->succeeded(), qPrintable(download->errorString()));
    QCOMPARE(download->size(), length);
    const QString target = m_dir->filePath("archive.tar.gz");
    QVERIFY(download->moveTo(target));
    QCOMPARE(stagingFiles(), QStringList());

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The size check comes before the loop because the loop advances only by what read() returns;
    // a shorter file would never bring offset up to length.
    QCOMPARE(file.size(), length);
    for (qint64 offset = 0; offset < length;) {
        const QByteArray block = file.read(kMiB);
        for (int i = 0; i < block.size(); ++i) {
            // The cast matters where char is signed: byte 200 would otherwise compare as -56. At
            // offset 1048576 with i = 5 the expected value is 1048581 % 256 = 5.
            if (static_cast<uchar>(block[i]) != (offset + i) % 256)
                QFAIL(qPrintable(QStringLiteral("wrong byte at %1").arg(offset + i)));
        }
        offset += block.size();
    }
    // Checked last, so a second ended() during the move would be noticed as well.
    QCOMPARE(ended.size(), 1);
}

void TestArchiveDownload::droppedDownloadLeavesNoFile_data()
{
    QTest::addColumn<bool>("whileStreaming");
    QTest::newRow("while the body still comes") << true;
    QTest::newRow("after it ended, not moved") << false;
}

// A download given up, or never taken out, removes its staging file (on the
// writer's thread, so the test waits for it) and reports nothing.
void TestArchiveDownload::droppedDownloadLeavesNoFile()
{
    QFETCH(bool, whileStreaming);
    QVERIFY(whileStreaming ? setStreamFault("endless") : setStreamFault("length", 3 * kMiB));
    QPointer<ArchiveDownload> download = startDownload(1024 * kMiB);
    QSignalSpy ended(download.data(), &ArchiveDownload::ended);
    // The staging file must exist as soon as the download is constructed, before any event loop
    // has run; its name is taken now for the size check below.
    QCOMPARE(stagingFiles().size(), 1);
    const QString staging = m_dir->filePath(stagingFiles().value(0));
    // Waiting for more than 2 MiB on disk makes sure the deletion interrupts a download that is
    // really writing.
    if (whileStreaming)
        QTRY_VERIFY(QFileInfo(staging).size() > 2 * kMiB);
    else
        QVERIFY(ended.wait(60000));
    delete download;
    QTRY_COMPARE(stagingFiles(), QStringList());
    // Deleting mid-stream must emit nothing; in the other row the one signal came before the
    // deletion, which may not add another.
    QCOMPARE(ended.size(), whileStreaming ? 0 : 1);
}

ZZ_TEST_GUILESS_MAIN(TestArchiveDownload)
#include "TestArchiveDownload.moc"
