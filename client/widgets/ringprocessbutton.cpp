#include "client/widgets/ringprocessbutton.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

RingProcessButton::RingProcessButton(QWidget *parent)
    : CusPushButton(parent)
    , m_iconPath(QStringLiteral(":/image/new_download_continue-icon.png"))
{
}

void RingProcessButton::setProgress(float percent)
{
    if (qFuzzyCompare(percent + 1, m_progress + 1))
        return;
    m_progress = percent;
    update();
}

void RingProcessButton::setIcon(const QString &iconPath)
{
    if (iconPath == m_iconPath)
        return;
    m_iconPath = iconPath;
    update();
}

// The disc is 22 pixels across, in the middle of the button however its
// owner sized it (a style sheet border makes it 24), with a ring 2 pixels
// wide on every side.
void RingProcessButton::paintEvent(QPaintEvent *)
{
    const QRectF disc(QPointF(width() / 2.0 - 11, height() / 2.0 - 11), QSizeF(22, 22));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
    painter.drawEllipse(disc);
    // The part done, clockwise from three o'clock, over the grey of the rest
    // (blue under grey would tint the grey's smoothed edge).
    const int doneDegrees = int(m_progress / 100 * 360);
    painter.setBrush(QColor(0x23, 0x84, 0xFE));
    painter.drawPie(disc, 0, -doneDegrees * 16);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawEllipse(disc.adjusted(2, 2, -2, -2));
    QPixmap icon;
    if (!QPixmapCache::find(m_iconPath, &icon)) {
        icon.load(m_iconPath);
        QPixmapCache::insert(m_iconPath, icon);
    }
    painter.drawPixmap(QRectF(disc.center() - QPointF(4, 4), QSizeF(8, 8)), icon, QRectF(icon.rect()));
}
