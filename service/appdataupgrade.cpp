#include "service/appdataupgrade.h"

#include "service/archivedownload.h"
#include "service/archiveunpacker.h"
#include "service/boundedhttpreply.h"

#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/server/net/qreplytimeout.h"
#include "client/server/serverconfig.h"
#include "client/server/sysinfo.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const int kDatabaseTimeoutMs = 30000;
const int kImageTimeoutMs = 600000;
const int kLogTextLimit = 200;

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// The body as text up to its first NUL byte.
QString bodyText(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? body : body.left(nul));
}

// Takes an exclusive lock on `fd`, waiting at most 2 s for it.
bool lockSoon(int fd)
{
    for (int waited = 0; waited < 2000; waited += 20) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        ::usleep(20000);
    }
    return false;
}

} // namespace

AppDataUpgrade::AppDataUpgrade(QObject *parent)
    : QObject(parent), m_unpacker(new ArchiveUnpacker(this))
{
    connect(m_unpacker, &ArchiveUnpacker::unpacked, this, &AppDataUpgrade::onUnpacked);
}

AppDataUpgrade::~AppDataUpgrade()
{
    // Downloads still in flight end without reaching us.
    for (ArchiveDownload *download : {m_dbReply.data(), m_imageReply.data()}) {
        if (download) {
            disconnect(download, nullptr, this, nullptr);
            delete download;
        }
    }
}

QString AppDataUpgrade::getLocalDataVersion()
{
    QString version;
    DbOperationLock lock;
    if (lock.timedOut())
        return version;
    QSqlDatabase db = openConnection(QStringLiteral("db2_connection"));
    if (!db.isOpen())
        return version;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT * FROM version"))) {
            while (q.next())
                version = QString::number(q.value(0).toLongLong());
        }
    }
    closeConnection(db);
    return version;
}

bool AppDataUpgrade::upgrade(bool withPictures)
{
    dataVersion = getLocalDataVersion();
    if (dataVersion.isEmpty())
        dataVersion = QStringLiteral("1");
    dbArchiveName = QStringLiteral("varerevuvadbs.tar.gz");
    imageArchiveName = QStringLiteral("images.tar.gz");
    dataBaseUpgrade();
    // A database archive that failed is fetched again; the pictures of the
    // same server version, once in place, are not.
    if (withPictures && (m_serverVersion < 0 || imageVersion() != m_serverVersion))
        imageUpgrade();
    return true;
}

bool AppDataUpgrade::upgradeImages()
{
    if (m_imageReply || m_picturesWaiting || m_unpacker->isPending(QStringLiteral("images.tar.gz")))
        return false;
    dataVersion = getLocalDataVersion();
    if (dataVersion.isEmpty())
        dataVersion = QStringLiteral("1");
    imageArchiveName = QStringLiteral("images.tar.gz");
    imageUpgrade();
    return true;
}

QString AppDataUpgrade::imageVersionFile()
{
    return SystemPaths::appDir() + QStringLiteral("/imgver.txt");
}

int AppDataUpgrade::imageVersion()
{
    QFile file(imageVersionFile());
    bool ok = false;
    const int version = file.open(QIODevice::ReadOnly) ? file.read(16).trimmed().toInt(&ok) : -1;
    return ok ? version : -1;
}

void AppDataUpgrade::saveImageVersion()
{
    if (m_serverVersion < 0)
        return;
    QSaveFile file(imageVersionFile());
    const QByteArray digits = QByteArray::number(m_serverVersion);
    if (!file.open(QIODevice::WriteOnly) || file.write(digits) != digits.size() || !file.commit())
        qWarning() << "cannot record the picture data version" << file.errorString();
}

void AppDataUpgrade::removeUnpackLeftovers()
{
    const QString appDir = SystemPaths::appDir();
    // The unpack script holds this lock for its whole run. One started by
    // the last service dies with it, though it may still be ending when the
    // next service starts; one running on its own removes its own staging
    // directory.
    const int fd = ::open(QFile::encodeName(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (lockSoon(fd)) {
        const QStringList leftovers = QDir(appDir).entryList(
            {QStringLiteral(".unpack-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : leftovers) {
            qDebug() << "removing what a stopped unpack left:" << name;
            QDir(appDir + QLatin1Char('/') + name).removeRecursively();
        }
        const QStringList archives = QDir(appDir).entryList(
            {ArchiveDownload::stagingPattern(), QStringLiteral("varerevuvadbs.tar.gz"),
             QStringLiteral("images.tar.gz")},
            QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : archives) {
            qDebug() << "removing an archive a stopped service left:" << name;
            QFile::remove(appDir + QLatin1Char('/') + name);
        }
    }
    ::close(fd);
}

ArchiveDownload *AppDataUpgrade::requestArchive(const QString &url, int timeoutMs, const QString &warning)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("arch", getArch().toLatin1());
    request.setRawHeader("tundleVersion", getTundleVersion().toLatin1());
    request.setRawHeader("systemVersion", getOsVersion().toLatin1());
    request.setRawHeader("minorVersion", getOsMinorVersion().toLatin1());
    // A reply whose reading stops while the staging writer is behind, so
    // what the server sends waits in its socket rather than in the service.
    QNetworkReply *reply = new BoundedHttpReply(request);
    // On time-out the guard aborts the reply, so downLoadFileFinished() sees
    // the download fail.
    auto *guard = new QReplyTimeout(reply, timeoutMs);
    connect(guard, &QReplyTimeout::timeout, this, [warning] { qWarning() << warning << now(); });
    const QString appDir = SystemPaths::appDir();
    auto *download = new ArchiveDownload(reply, appDir, ArchiveDownload::capFor(appDir), this);
    connect(download, &ArchiveDownload::ended, this, &AppDataUpgrade::downLoadFileFinished);
    return download;
}

void AppDataUpgrade::dataBaseUpgrade()
{
    g_serverConfigIndex = 1;
    dbUpdateUrl = ServerConfig().getValue(ServerConfig::DataBaseUpdateUrl, 1);
    qDebug() << "dbUpdateUrl:" << dbUpdateUrl;
    const QString url = dbUpdateUrl + dataVersion + QStringLiteral("/pril");
    qDebug() << "~~~AppDataUpgrade::dataBaseUpgrade" << url << now();
    // A reply still running from an earlier request is no longer awaited.
    if (ArchiveDownload *old = m_dbReply) {
        m_dbReply = nullptr;
        delete old;
    }
    m_dbReply = requestArchive(url, kDatabaseTimeoutMs,
                               QStringLiteral("sync db files from server timeout"));
}

void AppDataUpgrade::imageUpgrade()
{
    // The saved archive is still to be unpacked: a new one would take its name.
    if (m_unpacker->isPending(imageArchiveName)) {
        qDebug() << "the last picture archive is still being unpacked; no new one fetched";
        return;
    }
    // One still coming is awaited rather than started over: a server that
    // sends slowly would otherwise be asked again and again.
    if (m_imageReply) {
        qDebug() << "a picture archive is still being fetched; no new one asked for";
        return;
    }
    // One download at a time: each holds a reply and the chunks on their way
    // to disk, and two at once would double what the service holds.
    if (m_dbReply) {
        qDebug() << "the picture archive is fetched once the database archive is in";
        m_picturesWaiting = true;
        return;
    }
    m_picturesWaiting = false;
    imgUpdateUrl = ServerConfig().getValue(ServerConfig::ImageUpdateUrl, 1);
    const QString url = imgUpdateUrl + dataVersion + QStringLiteral("/pril");
    qDebug() << url;
    m_imageReply = requestArchive(url, kImageTimeoutMs,
                                  QStringLiteral("sync image files from server timeout"));
}

bool AppDataUpgrade::isRefusal(const QByteArray &body)
{
    const QString text = bodyText(body);
    return text == QLatin1String("fail") || text == QLatin1String("{\"result\":\"success\"}")
        || text == QLatin1String("{\"result\":\"failure\"}");
}

void AppDataUpgrade::downLoadFileFinished(ArchiveDownload *download)
{
    download->deleteLater();
    const bool isDatabase = download == m_dbReply;
    if (!isDatabase && download != m_imageReply)
        return; // an earlier request that was given up
    if (isDatabase)
        m_dbReply = nullptr;
    else
        m_imageReply = nullptr;
    if (isDatabase && m_picturesWaiting)
        imageUpgrade();

    if (!download->succeeded()) {
        if (isDatabase)
            qDebug() << "~~~AppDataUpgrade::downLoadFileFinished failed" << now()
                     << download->errorString();
        else
            qDebug() << "image archive download failed:" << download->errorString();
        return archiveDone(isDatabase, false);
    }

    const QByteArray head = download->head();
    qDebug() << "~~~AppDataUpgrade::downLoadFileFinished" << now() << download->size() << "bytes"
             << bodyText(head).left(kLogTextLimit);
    if (download->size() == head.size() && isRefusal(head)) {
        qDebug() << (isDatabase ? "DATABASE_UPDATE_URL 222" : "IMAGE_UPDATE_URL 222") << now()
                 << bodyText(head);
        return archiveDone(isDatabase, false);
    }

    const QString name = isDatabase ? dbArchiveName : imageArchiveName;
    if (!saveArchive(download, name))
        return archiveDone(isDatabase, false);
    m_unpacker->unpack(name);
}

void AppDataUpgrade::onUnpacked(const QString &archiveName, bool ok)
{
    // The archive has done its work, or cannot do it: it takes no room.
    QFile::remove(SystemPaths::appDir() + QLatin1Char('/') + archiveName);
    const bool isDatabase = archiveName == dbArchiveName;
    qDebug() << (isDatabase ? "DATABASE_UPDATE_URL" : "IMAGE_UPDATE_URL:") << now()
             << (ok ? "unpacked" : "failed");
    if (!isDatabase && ok)
        saveImageVersion();
    archiveDone(isDatabase, ok);
}

void AppDataUpgrade::archiveDone(bool isDatabase, bool ok)
{
    if (isDatabase)
        emit dataSyncFinishd(ok);
    else
        emit imageSyncFinished(ok);
}

bool AppDataUpgrade::saveArchive(ArchiveDownload *download, const QString &name)
{
    const QString path = SystemPaths::appDir() + QLatin1Char('/') + name;
    if (!download->moveTo(path)) {
        qWarning() << "cannot save the data archive" << path;
        return false;
    }
    return true;
}

#include "moc_appdataupgrade.cpp"
