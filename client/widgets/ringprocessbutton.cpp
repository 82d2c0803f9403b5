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

void RingProcessButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x23, 0x84, 0xFE));
    painter.drawEllipse(QRectF(1, 1, 21, 21));
    // The part still to do, counter-clockwise from three o'clock.
    const int todoDegrees = int((1 - m_progress / 100) * 360);
    painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
    painter.drawPie(QRectF(0, 0, 22, 22), 0, todoDegrees * 16);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawEllipse(QRectF(2, 2, 19, 19));
    QPixmap icon;
    if (!QPixmapCache::find(m_iconPath, &icon)) {
        icon.load(m_iconPath);
        QPixmapCache::insert(m_iconPath, icon);
    }
    painter.drawPixmap(QRect(8, 8, 8, 8), icon);
}
