/*
 * Decides how a card's icon gets on screen. setInfo() sorts the path into refused, shipped, web
 * address or local file; a shipped icon is decoded at once, while the last two show the default
 * icon until a download or a decode reports back. Shipped and local-file icons are shared between
 * cards through QPixmapCache; downloaded pictures go straight to the label.
 */
#include "client/widgets/hotdetailinfoform.h"

#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"

#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>

namespace {

// Icons by path, scaled once for all cards that show them.
QString cacheKey(const QString &path, const QSize &size)
{
    // The size is part of the key, so a picture needed at 34x34 and at another size gets two
    // entries.
    return QStringLiteral("card-icon:%1:%2x%3").arg(path).arg(size.width()).arg(size.height());
}

// Decodes on the calling thread when the cache misses. The cache may drop entries at any time,
// which costs another decode and nothing more.
QPixmap shippedIcon(const QString &path, const QSize &size)
{
    const QString key = cacheKey(path, size);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(PictureBudget::decodeFile(path, size));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

} // namespace

HotDetailInfoForm::HotDetailInfoForm(QWidget *parent)
    : QWidget(parent)
    , iconLabel(new QLabel(this))
    , nameLabel(new ElidedLabel(this))
    , summaryLabel(new ElidedLabel(this))
    , webImage(new WebImage(this))
{
    setObjectName(QStringLiteral("HotDetailInfoForm"));
    setMinimumSize(205, 58);
    setMaximumHeight(58);
    iconLabel->setObjectName(QStringLiteral("hotDetailIcon_label"));
    nameLabel->setObjectName(QStringLiteral("hotDetailAppName_label"));
    summaryLabel->setObjectName(QStringLiteral("hotDetailDesc_label"));
    resize(230, 58);
    placeParts();
    connect(webImage, &WebImage::sigFinished, this,
            [this](const QString &, const QByteArray &bytes) { onIconFetched(bytes); });
}

HotDetailInfoForm::~HotDetailInfoForm() = default;

// Icon (34x34, centred in the height), a 16-pixel gap, then name and summary;
// placed directly since every card has one.
void HotDetailInfoForm::resizeEvent(QResizeEvent *event)
{
    placeParts();
    QWidget::resizeEvent(event);
}

void HotDetailInfoForm::placeParts()
{
    // 50 is the icon's 34 plus the gap of 16. At the usual width of 230 the texts get 180; the
    // floor of 155 is what the minimum width of 205 leaves.
    const int textWidth = qMax(155, width() - 50);
    iconLabel->setGeometry(0, (height() - 34) / 2, 34, 34);
    nameLabel->setGeometry(50, 10, textWidth, 19);
    summaryLabel->setGeometry(50, 30, textWidth, 18);
}

void HotDetailInfoForm::setInfo(const QString &iconPath, const QString &name, const QString &summary)
{
    // Set before a decode starts, because the callback in showCachedIcon() compares its own path
    // with this one.
    shownIcon = iconPath;
    const QSize size = iconLabel->size();
    // A path that does not come back unchanged is refused. Testing this first keeps such a path
    // from the decoder and the download below.
    if (iconPathOrDefault(QString(), iconPath) != iconPath) {
        showIcon(shippedIcon(g_defaultIcon, size));
    } else if (PictureBudget::isShipped(iconPath)) {
        showIcon(shippedIcon(iconPath, size));
    } else if (isHttpUrl(iconPath)) {
        showIcon(shippedIcon(g_defaultIcon, size));
        webImage->get(iconPath);
    } else {
        showCachedIcon(iconPath, size);
    }
    nameLabel->setRawText(name);
    summaryLabel->setRawText(summary);
}

// The icons of the picture archive come from the server too: decoded off
// this thread, then kept for every card that shows them.
void HotDetailInfoForm::showCachedIcon(const QString &path, const QSize &size)
{
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey(path, size), &pixmap)) {
        showIcon(pixmap);
        return;
    }
    showIcon(shippedIcon(g_defaultIcon, size));
    PictureBudget::decodeFileLater(path, size, this, [this, path, size](const QImage &icon) {
        // A failed decode is not cached, so the next request for this path tries again.
        if (icon.isNull())
            return; // keeps the default icon
        const QPixmap pixmap = QPixmap::fromImage(icon);
        // Cached before the check below: a picture this card no longer wants still serves the next
        // card that asks for it.
        QPixmapCache::insert(cacheKey(path, size), pixmap);
        if (path == shownIcon)
            showIcon(pixmap);
    });
}

void HotDetailInfoForm::showIcon(const QPixmap &pixmap)
{
    iconLabel->setPixmap(pixmap);
}

void HotDetailInfoForm::onIconFetched(const QByteArray &bytes)
{
    // A body that is no picture keeps the default icon.
    PictureBudget::decodeLater(bytes, iconLabel->size(), this, [this](const QImage &picture) {
        if (!picture.isNull())
            showIcon(QPixmap::fromImage(picture));
    });
}
