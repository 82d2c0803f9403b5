/*
 * Fills a tile with a picture, a title and a summary. The constructor only creates the labels;
 * setInfo() lays them out, sets the texts at once and starts the download, so the picture follows
 * later. Downloaded bytes go through showPicture() to the decoder, and the paths that yield no
 * picture meet in showDefault().
 */
#include "client/widgets/publiciconwithdetailpushbutton.h"

#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"

#include <QDebug>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

PublicIconWithDetailPushButton::PublicIconWithDetailPushButton(QWidget *parent)
    : CusPushButton(parent)
    , pictureLabel(new QLabel(this))
    , titleLabel(new ElidedLabel(this))
    , summaryLabel(new ElidedLabel(this))
{
    pictureLabel->setObjectName(QStringLiteral("picture_label"));
    titleLabel->setObjectName(QStringLiteral("title_label"));
    summaryLabel->setObjectName(QStringLiteral("summary_label"));
}

// Call once per button: this builds the button's layout, and a widget holds only one.
void PublicIconWithDetailPushButton::setInfo(const QString &imageUrl, const QString &title,
                                             const QString &summary)
{
    if (isHttpUrl(imageUrl)) {
        webImage = new WebImage(this);
        // Both signals are connected before get() starts the request, so no outcome can be missed.
        // With this as context, the connections end with the button.
        connect(webImage, &WebImage::sigFinished, this,
                [this](const QString &, const QByteArray &bytes) { showPicture(bytes); });
        connect(webImage, &WebImage::sigFailed, this, [this](const QString &, int ecode) {
            qDebug() << "reply: " << ecode;
            showDefault();
        });
        webImage->get(imageUrl);
    } else {
        showDefault();
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pictureLabel->setStyleSheet(QStringLiteral(
        "QLabel{margin-top:0px;max-height:135px;min-height:135px;min-width:248px;max-width:248px;}"));
    titleLabel->setStyleSheet(QStringLiteral(
        "QLabel{margin-left:6px; color:#333333;font-weight:regular;font-size:16px;max-height:21px;"
        "min-height:21px;min-width:248px;max-width:248px;}"));
    summaryLabel->setStyleSheet(QStringLiteral(
        "QLabel{margin-left:6px; font-size:13px;font-weight:regular;color:#888888;max-height:15px;"
        "min-height:15px;min-width:248px;max-width:248px;}"));
    titleLabel->setFixedWidth(248);
    summaryLabel->setFixedWidth(248);
    titleLabel->setRawText(title);
    summaryLabel->setRawText(summary);
    // Stretches are shares, not pixels. In a button 232 high the labels take 135 + 21 + 15 = 171;
    // the other 61 are split 12:10:6:26, about 14, 11, 7 and 29.
    layout->addStretch(12);
    layout->addWidget(pictureLabel);
    layout->addStretch(10);
    layout->addWidget(titleLabel);
    layout->addStretch(6);
    layout->addWidget(summaryLabel);
    layout->addStretch(26);
}

void PublicIconWithDetailPushButton::showPicture(const QByteArray &bytes)
{
    qDebug() << "reply: " << 0;
    // The result arrives in the callback. A null image means the bytes gave no picture, so even a
    // finished download can end in the default one.
    PictureBudget::decodeLater(bytes, QSize(248, 135), this, [this](const QImage &picture) {
        if (picture.isNull())
            showDefault();
        else
            pictureLabel->setPixmap(QPixmap::fromImage(picture));
    });
}

void PublicIconWithDetailPushButton::showDefault()
{
    pictureLabel->setPixmap(QPixmap(g_defaultIcon));
}
