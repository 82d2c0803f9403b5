#include "client/pages/detail/relatedappw.h"

#include "ui_relatedappw.h"

#include "client/pages/detail/appdetailrules.h"
#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"

relatedAppW::relatedAppW(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::relatedAppW)
    , webImage(new WebImage(this))
{
    ui->setupUi(this);
    ui->name_label->setTextFormat(Qt::PlainText);
    ui->shortDesc_label->setTextFormat(Qt::PlainText);
    connect(webImage, &WebImage::sigFinished, this, [this](const QString &, const QByteArray &bytes) {
        PictureBudget::decodeLater(bytes, ui->image_label->size(), this,
                                   [this](const QImage &icon) { showDecoded(icon); });
    });
}

relatedAppW::~relatedAppW()
{
    delete ui;
}

void relatedAppW::setData(const QString &iconPath, const QString &name, const QString &summary,
                          const QString &appId)
{
    this->appId = appId;
    if (PictureBudget::isShipped(iconPath)) {
        showIcon(QPixmap(iconPath));
    } else {
        showIcon(QPixmap(g_defaultIcon));
        if (isWebAddress(iconPath))
            webImage->get(iconPath);
        else if (!iconPath.isEmpty() && !iconPath.startsWith(QLatin1String("http"))) // not an address we refuse
            PictureBudget::decodeFileLater(iconPath, ui->image_label->size(), this,
                                           [this](const QImage &icon) { showDecoded(icon); });
    }
    ui->name_label->setText(name);
    ui->shortDesc_label->setText(summary);
}

void relatedAppW::hideSplitLine()
{
    ui->spiter_line->hide();
}

void relatedAppW::on_pushButton_clicked()
{
    // A card is filled a moment after it is laid out; until then it names
    // no app, and an empty id would only reload the page it sits on.
    if (!appId.isEmpty())
        emit switchToAppDetailPage(appId);
}

void relatedAppW::showDecoded(const QImage &icon)
{
    if (!icon.isNull())
        showIcon(QPixmap::fromImage(icon));
}

void relatedAppW::showIcon(const QPixmap &pixmap)
{
    ui->image_label->setPixmap(
        PictureBudget::smoothScaled(pixmap, ui->image_label->size(), Qt::KeepAspectRatio));
}
