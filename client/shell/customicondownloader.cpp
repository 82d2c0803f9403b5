/*
 * Downloads a batch of icons side by side and reports once when the last of them has succeeded or
 * failed. Each url passes from fetch() to onFetched(), then to a decode check and writeIcon(), and
 * ends in reported(), which counts pending down. Callbacks carry the generation they were started
 * under, so answers to a superseded batch change nothing.
 */
#include "client/shell/customicondownloader.h"

#include "client/server/networkbackend.h"
#include "client/pictures/picturebudget.h"
#include "client/widgets/iconwithpushbuttonform.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QUrl>

namespace {

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool writeIcon(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile puts the new content in place only at commit(), so a failed open or short write
    // leaves the earlier icon as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    return file.commit();
}

} // namespace

CustomIconDownloader::CustomIconDownloader(QObject *parent)
    : QObject(parent)
{
}

CustomIconDownloader::~CustomIconDownloader()
{
    abortAll();
}

void CustomIconDownloader::abortAll()
{
    // A QPointer turns null when its fetch object is gone, and deleting null does nothing, so
    // ended downloads may stay in the list.
    const QList<QPointer<QObject>> running = fetches;
    fetches.clear();
    for (const QPointer<QObject> &fetch : running)
        delete fetch.data();
    pending = 0;
}

void CustomIconDownloader::start(const QStringList &urls, const QStringList &paths,
                                 const QStringList &names)
{
    abortAll();
    ++generation;
    batchNames = names;
    pending = qMin(urls.size(), paths.size());
    if (pending == 0) {
        const quint64 batch = generation;
        // Queued, so finished() is emitted after start() has returned, even for an empty batch.
        QMetaObject::invokeMethod(
            this, [this, batch, names] { if (batch == generation) emit finished(names); },
            Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < pending; ++i)
        fetch(urls[i], paths[i]);
}

void CustomIconDownloader::fetch(const QString &url, const QString &path)
{
    qDebug() << "download custom type page icon" << path;
    const QUrl target(url);
    if (!isWebUrl(target)) {
        qWarning() << "custom group icon: refused URL" << url;
        // The refusal is queued because pending also bounds the loop in start(). Reported
        // directly, a refused first url of two would lower pending to 1 and the second would never
        // be fetched.
        const quint64 batch = generation;
        QMetaObject::invokeMethod(
            this, [this, batch] { if (batch == generation) reported(); }, Qt::QueuedConnection);
        return;
    }
    FetchRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    request.maxBytes = MaxIconBytes;
    request.maxRedirects = 3;
    const quint64 batch = generation;
    fetches.append(NetworkBackend::instance()->fetch(request, this, [this, batch, path](const FetchAnswer &answer) {
        if (batch == generation)
            onFetched(answer, path);
    }));
}

void CustomIconDownloader::onFetched(const FetchAnswer &answer, const QString &path)
{
    const QByteArray data = answer.body;
    const QString url = answer.url.toString();
    if (data.isEmpty() || data.size() > MaxIconBytes) {
        qWarning() << "custom group icon: download failed" << url << answer.errorString;
        reported();
        return;
    }
    // Checked off this thread: a picture may take long to decode. Decoded at
    // the size the navigation button shows, as the check needs no more.
    const quint64 batch = generation;
    const QSize shown(IconWithPushButtonForm::kIconSide, IconWithPushButtonForm::kIconSide);
    // The generation is checked again, as a new batch may start during the decoding. The file gets
    // the downloaded bytes, not the reduced picture.
    PictureBudget::decodeLater(data, shown, this, [this, batch, url, path, data](const QImage &icon) {
        if (batch != generation)
            return;
        if (icon.isNull())
            qWarning() << "custom group icon: not a picture" << url;
        else if (!writeIcon(path, data))
            qWarning() << "custom group icon: cannot write" << path;
        reported();
    });
}

void CustomIconDownloader::reported()
{
    // Failures count too: with three icons, the third report brings pending to 0 and emits
    // finished().
    if (pending <= 0 || --pending > 0)
        return;
    emit finished(batchNames);
}
