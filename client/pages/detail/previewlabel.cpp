#include "client/pages/detail/previewlabel.h"

#include <QBitmap>
#include <QPainter>

PreviewLabel::PreviewLabel(QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

void PreviewLabel::setRoundedPixmap(const QPixmap &pixmap, int xRadius, int yRadius)
{
    if (pixmap.isNull()) {
        clear();
        return;
    }
    const QSize area = size();
    QBitmap mask(area);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), area), xRadius, yRadius, Qt::AbsoluteSize);
    painter.end();

    QPixmap shown = pixmap.scaled(area, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    shown.setMask(mask);
    setPixmap(shown);
}
