#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ArchiveDownload;
class ArchiveUnpacker;

// Fetches the two data archives of the store server, the catalogue database
// archive "varerevuvadbs.tar.gz" and the picture archive "images.tar.gz",
// streams each into a staging file of the application directory (never
// more than ArchiveDownload::capFor() allows), saves it under its name there
// and has "app_data_unpack.sh" put its contents in place; the saved archive
// is removed afterwards, whatever the outcome. Only the database archive's
// outcome is reported, exactly once per upgrade(): true when it was
// received, saved and unpacked; false on a network error, a time-out
// (30 s), a refusal body, an archive above the cap, a failed save or a
// failed unpack. The picture archive is fetched on the side (10 min limit),
// once no database archive is coming: one download at a time.
// Unpacks run one at a time through ArchiveUnpacker, never blocking this
// thread; a picture archive is not fetched while the last one still waits to
// be unpacked.
class AppDataUpgrade : public QObject
{
    Q_OBJECT
public:
    explicit AppDataUpgrade(QObject *parent = nullptr);
    ~AppDataUpgrade() override;

    // Starts both downloads for the local data version; the picture one
    // only `withPictures`, when the pictures of the server version are not
    // in place and no picture archive is being fetched or unpacked. Always
    // true.
    bool upgrade(bool withPictures = true);
    // Starts the picture download alone, unless one is in flight; false then.
    bool upgradeImages();

    // The server data version the archives now fetched belong to; a picture
    // archive unpacked for it is recorded in imageVersionFile().
    void setServerVersion(int version) { m_serverVersion = version; }

    // "imgver.txt" of the application directory: the data version of the
    // pictures in place, kept apart from ver.txt (which the database archive
    // writes), so that pictures left behind by a stopped unpack are fetched
    // again even when the databases are current.
    static QString imageVersionFile();
    // The version imageVersionFile() names; -1 when missing or unreadable.
    static int imageVersion();

    // Removes the staging directories (".unpack-*") a killed unpack left in
    // the application directory, and the staged downloads and saved archives
    // a killed service left, unless an unpack is running right now.
    static void removeUnpackLeftovers();

    // The catalogue data version (last row of the table "version" of
    // "dudodavudevozu2.db") as decimal text; empty when it cannot be read.
    QString getLocalDataVersion();

    // Bodies the server sends in place of an archive.
    static bool isRefusal(const QByteArray &body);

signals:
    void dataSyncFinishd(bool bSucess);
    // The picture archive's outcome, once for each one fetched.
    void imageSyncFinished(bool ok);

public slots:
    void downLoadFileFinished(ArchiveDownload *download);

private:
    void dataBaseUpgrade();
    void imageUpgrade();
    ArchiveDownload *requestArchive(const QString &url, int timeoutMs, const QString &warning);
    bool saveArchive(ArchiveDownload *download, const QString &name);
    void archiveDone(bool isDatabase, bool ok);
    void onUnpacked(const QString &archiveName, bool ok);
    void saveImageVersion();

    QString dbArchiveName;
    QString imageArchiveName;
    ArchiveUnpacker *m_unpacker;
    QString dataVersion;
    QString dbUpdateUrl;
    QString imgUpdateUrl;
    int m_serverVersion = -1;
    // The downloads in flight; null once handled or deleted.
    QPointer<ArchiveDownload> m_dbReply;
    QPointer<ArchiveDownload> m_imageReply;
    // A picture download waits for the database download to end.
    bool m_picturesWaiting = false;
};
