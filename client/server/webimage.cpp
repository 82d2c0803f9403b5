/*
 * Turns a URL into a checked picture or an error code. get() hands the request to the backend,
 * answer() passes a fetched body on to the picture budget, and judged() acts on the verdict. The
 * object keeps no state per download: each callback carries its own FetchAnswer.
 */
#include "client/server/webimage.h"

#include "client/common/threadends.h"
#include "client/server/networkbackend.h"
#include "client/pictures/picturebudget.h"

#include <QDebug>

namespace {

const int kTimeoutMs = 5000;
// 16777216 bytes; the product still fits an int before it is widened.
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

// Once the window has closed, an answer still on its way is neither judged
// nor, when it was judged already, handed on or cached.
void WebImage::answer(const FetchAnswer &fetched)
{
    if (ThreadEnds::endBegun())
        return;
    if (fetched.error != 0) {
        // An answer from the cache is not offered to it again; a fresh failure passes an empty
        // body, as a refusal does in judged().
        if (!fetched.fromCache)
            NetworkBackend::instance()->keepPicture(fetched.url, QByteArray());
        emit sigFailed(fetched.url.toString(), fetched.error);
        return;
    }
    // The answer is captured by value because the verdict comes after this function's reference
    // parameter may be gone.
    PictureBudget::refusalLater(fetched.body, this, [this, fetched](const QString &refused) {
        judged(fetched, refused);
    });
}

void WebImage::judged(const FetchAnswer &fetched, const QString &refused)
{
    if (ThreadEnds::endBegun())
        return;
    // An empty text means accepted; otherwise it is the reason, which goes to the log while
    // receivers get only the code.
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
