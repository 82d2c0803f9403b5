#include "service/syncdbfromsrv.h"

#include "client/common/systempaths.h"
#include "client/server/net/qreplytimeout.h"
#include "client/server/serverconfig.h"
#include "client/server/sysinfo.h"
#include "service/appdataupgrade.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>

namespace {

const int kVersionTimeoutMs = 5000;
// A version reply is a number, at most a small JSON: a longer one is cut off.
const qint64 kVersionReplyCap = 64 * 1024;
const int kRepoUpdateTimeoutMs = 60000;
const int kLocalVersionBytes = 10;
// Data versions count up from 0; nine digits leave room for centuries of them.
const int kMaxVersion = 999999999;
const qint64 kMaxRetryDelayMs = 3600000;

// A decimal int, white space around it allowed.
bool parseVersion(const QByteArray &text, int *value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

} // namespace

UpdateDataSourceThread::UpdateDataSourceThread(QObject *parent)
    : QThread(parent)
{
}

void UpdateDataSourceThread::run()
{
    qDebug() << "~~~start to update.";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), {m_script}, QIODevice::ReadWrite);
    const bool finished = process.waitForFinished(kRepoUpdateTimeoutMs);
    qDebug() << "~~~waitForFinished:" << (finished ? "true" : "false");
    if (finished) {
        qDebug() << "aptupdate.sh exit code:" << process.exitCode();
    } else {
        process.kill();
        process.waitForFinished(1000);
    }
}

SyncDBFromsrv::SyncDBFromsrv(QObject *parent)
    : QObject(parent),
      m_manager(new QNetworkAccessManager),
      m_upgrader(new AppDataUpgrade),
      repoThread(new UpdateDataSourceThread),
      m_request(QUrl())
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &SyncDBFromsrv::SrvReplyFinished);
    connect(m_upgrader, &AppDataUpgrade::dataSyncFinishd, this,
            &SyncDBFromsrv::onDatabaseArchiveDone);
    connect(m_upgrader, &AppDataUpgrade::imageSyncFinished, this,
            &SyncDBFromsrv::onImageArchiveDone);
}

void SyncDBFromsrv::setFirstRetryDelay(qint64 ms)
{
    m_archiveRetry.setDelays(ms, kMaxRetryDelayMs);
    m_imageRetry.setDelays(ms, kMaxRetryDelayMs);
}

SyncDBFromsrv::~SyncDBFromsrv()
{
    disconnect(m_manager, nullptr, this, nullptr);
    delete m_manager;
    delete m_upgrader;
    repoThread->wait();
    delete repoThread;
}

QString SyncDBFromsrv::localVersionFile()
{
    return SystemPaths::appDir() + QStringLiteral("/ver.txt");
}

QString SyncDBFromsrv::storeSourceList()
{
    return SystemPaths::aptSourcesListDir() + QStringLiteral("/pril-zuzuzozo.list");
}

void SyncDBFromsrv::run()
{
    qDebug() << "~~~~SyncDBFromSrvThread::run";
    if (m_cycleRunning) {
        qWarning() << "a server sync cycle is already running";
        return;
    }
    m_cycleRunning = true;

    m_request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QStringLiteral("application/x-www-form-urlencoded"));
    m_request.setRawHeader("arch", getArch().toLatin1());
    m_request.setRawHeader("tundleVersion", getTundleVersion().toLatin1());
    m_request.setRawHeader("systemVersion", getOsVersion().toLatin1());
    m_request.setRawHeader("minorVersion", getOsMinorVersion().toLatin1());
    g_serverConfigIndex = 1;
    const QString baseUrl = ServerConfig().getValue(ServerConfig::BaseUrl, 1);
    if (baseUrl.isEmpty()) {
        qDebug() << "no store server set in" << ServerConfig::configFilePath() << "; nothing fetched";
        m_serverVersion = -1;
        dealSrvDataSyncFinished(false);
        return;
    }
    const QString url = baseUrl + QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
    m_request.setUrl(QUrl(url));
    qDebug() << "SyncDBFromSrvThread::run:url=" << url << QDateTime::currentDateTime();

    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_manager->networkAccessible() == QNetworkAccessManager::NotAccessible)
        m_manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    m_versionReply = m_manager->get(m_request);
    limitVersionReply(m_versionReply);
    // On time-out the reply is aborted, so SrvReplyFinished() ends the cycle.
    auto *guard = new QReplyTimeout(m_versionReply, kVersionTimeoutMs);
    connect(guard, &QReplyTimeout::timeout, this, [] {
        qWarning() << QStringLiteral("get repo version timeout")
                   << QDateTime::currentDateTime().toString(Qt::ISODate);
    });
}

void SyncDBFromsrv::limitVersionReply(QNetworkReply *reply)
{
    // The reply buffers one byte beyond the cap, so a longer body shows.
    reply->setReadBufferSize(kVersionReplyCap + 1);
    const auto check = [reply] {
        bool declared = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
        if ((declared && length > kVersionReplyCap) || reply->bytesAvailable() > kVersionReplyCap) {
            qWarning() << "the data version reply is longer than" << kVersionReplyCap << "bytes; dropped";
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, check);
    connect(reply, &QNetworkReply::readyRead, this, check);
}

void SyncDBFromsrv::SrvReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_versionReply)
        return;
    m_versionReply = nullptr;
    qDebug() << "~~~~~~~~~SyncDBFromSrvThread::SrvReplyFinished~~~~";

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "no repo ver from the server" << reply->errorString();
        m_serverVersion = -1;
    } else {
        qDebug() << "-------------QNetworkReply::NoError--------";
        m_serverVersion = versionFromReply(reply->readAll());
    }
    checkRepoVersion();
}

int SyncDBFromsrv::versionFromReply(const QByteArray &bytes)
{
    qDebug() << "byte is " << bytes.left(64);
    int number = -1;
    if (bytes.isEmpty()) {
        qDebug() << "-------------bytes null--------";
        return -1;
    }
    if (parseVersion(bytes, &number) && number >= 0 && number <= kMaxVersion) {
        qDebug() << "-------------suc to convert--------" << number;
        m_unusableReply.clear();
        return number;
    }
    qDebug() << "-------------failed to convert num--------";
    // Worth one warning, not one per cycle.
    const QByteArray shown = bytes.left(64);
    if (shown != m_unusableReply)
        qWarning() << "the server's data version is not usable; nothing fetched for it:" << shown;
    m_unusableReply = shown;
    return -1;
}

bool SyncDBFromsrv::needUpdateData()
{
    if (m_serverVersion == -1)
        return false;
    QFile file(localVersionFile());
    if (!file.exists()) {
        qDebug() << file.fileName() << " no exists:";
        return true;
    }
    int local = -1;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(kLocalVersionBytes);
    if (bytes.isEmpty()) {
        qDebug() << "failed to get local vers.";
    } else {
        qDebug() << "local ver:" << bytes;
        if (parseVersion(bytes, &local)) {
            qDebug() << "-------------suc to  convert--------" << local;
        } else {
            qDebug() << "-------------failed to convert--------";
            local = 0;
        }
    }
    return local != m_serverVersion;
}

void SyncDBFromsrv::warnOfMissingSourceList()
{
    // The archives hold no source list, so fetching them again would not
    // bring it back: it is only reported, once until it is there again.
    const bool missing = !QFile::exists(storeSourceList());
    if (missing && !m_sourceListMissing)
        qWarning() << "the store's package source list is missing; its packages cannot be installed:"
                   << storeSourceList();
    m_sourceListMissing = missing;
}

void SyncDBFromsrv::checkRepoVersion()
{
    m_upgrader->setServerVersion(m_serverVersion);
    if (m_serverVersion >= 0)
        warnOfMissingSourceList();
    if (needUpdateData()) {
        if (m_archiveRetry.isWaiting()) {
            qDebug() << "the last fetch of the archives failed; the next one waits"
                     << m_archiveRetry.delayMs() << "ms in all";
            dealSrvDataSyncFinished(false);
            return;
        }
        qDebug() << "~~~Need upgrade data, Start sync data form srv.....";
        m_upgrader->upgrade(!m_imageRetry.isWaiting());
        return;
    }
    // Pictures of an older version (an unpack that never finished): fetched
    // again on the side, the databases being current.
    if (m_serverVersion >= 0 && AppDataUpgrade::imageVersion() != m_serverVersion
        && !m_imageRetry.isWaiting() && m_upgrader->upgradeImages())
        qDebug() << "pictures lag behind the data version; fetching them again";
    qDebug() << "~~~Loca Data is latest! Do not need update！";
    dealSrvDataSyncFinished(false);
}

void SyncDBFromsrv::onDatabaseArchiveDone(bool ok)
{
    if (ok) {
        m_archiveRetry.succeeded();
        // The new catalogue names packages the lists may not know yet.
        syncRepo();
    } else {
        m_archiveRetry.failed();
    }
    dealSrvDataSyncFinished(ok);
}

void SyncDBFromsrv::onImageArchiveDone(bool ok)
{
    if (ok)
        m_imageRetry.succeeded();
    else
        m_imageRetry.failed();
}

void SyncDBFromsrv::dealSrvDataSyncFinished(bool bSucess)
{
    if (!m_cycleRunning) {
        qWarning() << "end of a server sync cycle that is not running: ignored";
        return;
    }
    m_cycleRunning = false;
    qDebug() << "~~~SyncDBFromSrvThread::dealSrvDataSyncFinished" << (bSucess ? "true" : "false");
    if (bSucess)
        saveLocalVersion();
    emit SrvDataSyncFinishedSignal(bSucess);
}

void SyncDBFromsrv::saveLocalVersion()
{
    if (m_serverVersion < 0)
        return;
    const QByteArray digits = QByteArray::number(m_serverVersion);
    QSaveFile file(localVersionFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(digits) == digits.size() && file.commit())
        qDebug() << "suc to save files:" << digits;
    else
        qDebug() << "failed to save files.";
}

void SyncDBFromsrv::syncRepo()
{
    if (repoThread->isRunning()) {
        qDebug() << "sync repo is running";
        return;
    }
    qDebug() << "sync repo is starting";
    repoThread->setScript(SystemPaths::appDir() + QStringLiteral("/aptupdate.sh"));
    repoThread->start();
}

#include "moc_syncdbfromsrv.cpp"
