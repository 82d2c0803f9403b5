/*
 * Emits clicked() straight from the release event, which is not handed on to QLabel, and switches
 * the cursor on entering and leaving.
 */
#include "client/widgets/swurllabel.h"

#include <QMouseEvent>

swUrlLabel::swUrlLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void swUrlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void swUrlLabel::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void swUrlLabel::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QLabel::leaveEvent(event);
}
