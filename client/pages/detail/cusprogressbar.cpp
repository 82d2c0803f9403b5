#include "client/pages/detail/cusprogressbar.h"

#include <QMouseEvent>
#include <QtMath>

namespace {
const int kStarWidth = 16;
}

CusProgressBar::CusProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setStyleSheet(QStringLiteral(
        "QProgressBar {background-image: url(:/image/progressStar.png); }"
        "QProgressBar::chunk { background-image: url(:/image/progressStar_shixin.png); }"));
    setTextVisible(false);
    setRange(0, 100);
    setStarCount(starCount);
    setAttribute(Qt::WA_MouseTracking);
}

void CusProgressBar::setStarCount(int count)
{
    starCount = count;
    setFixedSize(starCount * kStarWidth, kStarWidth);
}

void CusProgressBar::setStarValue(int v)
{
    setValue(qBound(0, v, 100));
}

int CusProgressBar::valueAt(qreal x) const
{
    // Each half star covers 8 pixels; it counts once the pointer is past the
    // middle of it.
    const int p = qRound(x) * 100 / (starCount * kStarWidth);
    return 10 * (p / 10) + (p % 10 > 5 ? 10 : 0);
}

void CusProgressBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const int value = valueAt(event->localPos().x());
    emit sigClicked(value);
    setValue(value);
}

void CusProgressBar::mouseMoveEvent(QMouseEvent *event)
{
    if (isEnabled())
        setValue(valueAt(event->localPos().x()));
}

void CusProgressBar::leaveEvent(QEvent *event)
{
    QProgressBar::leaveEvent(event);
    if (isEnabled())
        setValue(0);
}
