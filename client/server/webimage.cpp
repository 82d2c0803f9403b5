#include "client/server/webimage.h"

#include "client/server/networkbackend.h"
#include "client/pictures/picturebudget.h"

#include <QDebug>

namespace {

const int kTimeoutMs = 5000;
const qint64 kMaxPictureBytes = 16 * 1024 * 1024;

} // namespace

WebImage::WebImage(QObject *parent)
    : QObject(parent)
{
}

void WebImage::get(const QString &url)
{
    FetchRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.maxBytes = kMaxPictureBytes;
    request.pictureCache = true;
    NetworkBackend::instance()->fetch(request, this, [this](const FetchAnswer &fetched) { answer(fetched); });
}

void WebImage::answer(const FetchAnswer &fetched)
{
    if (fetched.error != 0) {
        if (!fetched.fromCache)
            NetworkBackend::instance()->keepPicture(fetched.url, QByteArray());
        emit sigFailed(fetched.url.toString(), fetched.error);
        return;
    }
    PictureBudget::refusalLater(fetched.body, this, [this, fetched](const QString &refused) {
        judged(fetched, refused);
    });
}

void WebImage::judged(const FetchAnswer &fetched, const QString &refused)
{
    const bool accepted = refused.isEmpty();
    if (!fetched.fromCache)
        NetworkBackend::instance()->keepPicture(fetched.url, accepted ? fetched.body : QByteArray());
    if (accepted)
        emit sigFinished(fetched.url.toString(), fetched.body);
    else
        refuse(fetched.url.toString(), refused);
}

void WebImage::refuse(const QString &url, const QString &why)
{
    qWarning().noquote() << QStringLiteral("web image refused, %1: %2").arg(why, url);
    emit sigFailed(url, NetworkBackend::kUnknownContentError);
}

#include "moc_webimage.cpp"
