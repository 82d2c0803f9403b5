#include "client/widgets/hotdetailinfoform.h"

#include "client/server/webimage.h"
#include "client/shell/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace {

// Icons by path, scaled once for all cards that show them.
QPixmap cachedIcon(const QString &path, const QSize &size)
{
    const QString key = QStringLiteral("card-icon:%1:%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    if (pixmap.load(path))
        pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pixmap);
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
    resize(230, 58);
    setMinimumSize(205, 58);
    setMaximumHeight(58);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    auto *iconWidget = new QWidget(this);
    iconWidget->setObjectName(QStringLiteral("hotDetailIcon_widget"));
    iconWidget->setFixedSize(34, 34);
    iconLabel->setParent(iconWidget);
    iconLabel->setObjectName(QStringLiteral("hotDetailIcon_label"));
    iconLabel->setGeometry(0, 0, 34, 34);
    row->addWidget(iconWidget);
    row->addSpacing(16);

    auto *info = new QWidget(this);
    info->setObjectName(QStringLiteral("hotDetailInfo_widget"));
    auto *column = new QVBoxLayout(info);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(10);
    nameLabel->setObjectName(QStringLiteral("hotDetailAppName_label"));
    nameLabel->setMinimumSize(155, 19);
    nameLabel->setFixedHeight(19);
    column->addWidget(nameLabel);
    column->addSpacing(1);
    summaryLabel->setObjectName(QStringLiteral("hotDetailDesc_label"));
    summaryLabel->setMinimumSize(155, 18);
    summaryLabel->setFixedHeight(18);
    column->addWidget(summaryLabel);
    column->addSpacing(10);
    row->addWidget(info);

    connect(webImage, &WebImage::sigFinished, this,
            [this](const QString &, const QByteArray &bytes) { onIconFetched(bytes); });
}

HotDetailInfoForm::~HotDetailInfoForm() = default;

void HotDetailInfoForm::setInfo(const QString &iconPath, const QString &name, const QString &summary)
{
    QString shown = iconPath;
    if (isHttpUrl(iconPath)) {
        webImage->get(iconPath);
        shown = g_defaultIcon;
    } else if (iconPathOrDefault(QString(), iconPath) != iconPath) {
        shown = g_defaultIcon;
    }
    showIcon(cachedIcon(shown, iconLabel->size()));
    nameLabel->setRawText(name);
    summaryLabel->setRawText(summary);
}

void HotDetailInfoForm::showIcon(const QPixmap &pixmap)
{
    iconLabel->setPixmap(pixmap);
}

void HotDetailInfoForm::onIconFetched(const QByteArray &bytes)
{
    QPixmap pixmap;
    // A body that is no picture keeps the default icon.
    if (pixmap.loadFromData(bytes))
        showIcon(pixmap.scaled(iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
