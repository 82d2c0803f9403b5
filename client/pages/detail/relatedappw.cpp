#include "client/pages/detail/relatedappw.h"

#include "ui_relatedappw.h"

#include "client/pages/detail/appdetailrules.h"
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
        QPixmap pixmap;
        pixmap.loadFromData(bytes);
        if (!pixmap.isNull())
            showIcon(pixmap);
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
    QString shown = iconPath;
    if (isWebAddress(iconPath)) {
        webImage->get(iconPath);
        shown = g_defaultIcon;
    } else if (iconPath.startsWith(QLatin1String("http"))) {
        // Looks like an address but is none we fetch.
        shown = g_defaultIcon;
    }
    showIcon(QPixmap(shown));
    ui->name_label->setText(name);
    ui->shortDesc_label->setText(summary);
}

void relatedAppW::hideSplitLine()
{
    ui->spiter_line->hide();
}

void relatedAppW::on_pushButton_clicked()
{
    emit switchToAppDetailPage(appId);
}

void relatedAppW::showIcon(const QPixmap &pixmap)
{
    ui->image_label->setPixmap(
        pixmap.scaled(ui->image_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
