#include "client/widgets/iconwithpushbuttonform.h"

#include "client/base/shellresources.h"
#include "client/pictures/picturebudget.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>

IconWithPushButtonForm::IconWithPushButtonForm(QWidget *parent)
    : QPushButton(parent)
    , iconLabel(new QLabel(QStringLiteral("TextLabel"), this))
    , textLabel(new QLabel(QStringLiteral("TextLabel"), this))
{
    setObjectName(QStringLiteral("IconWithPushButtonForm"));
    setFixedSize(160, 32);
    iconLabel->setObjectName(QStringLiteral("icon_label"));
    iconLabel->setFixedSize(kIconSide, kIconSide);
    textLabel->setObjectName(QStringLiteral("text_label"));
    textLabel->setFixedSize(60, 16);
    textLabel->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(12);
    layout->addWidget(iconLabel);
    layout->addSpacing(8);
    layout->addWidget(textLabel);
    layout->addSpacing(53);
}

void IconWithPushButtonForm::setIconAndText(const QString &iconPath, const QString &text)
{
    iconLabel->setFixedSize(kIconSide, kIconSide);
    shownIcon = iconPath;
    if (PictureBudget::isShipped(iconPath) || !QFileInfo::exists(iconPath)) {
        iconLabel->setPixmap(PictureBudget::isShipped(iconPath) ? shippedPixmap(iconPath) : QPixmap(iconPath));
    } else {
        // A downloaded group icon: decoded off this thread, the icon shown
        // so far staying until then.
        PictureBudget::decodeFileLater(iconPath, iconLabel->size(), this, [this, iconPath](const QImage &icon) {
            if (iconPath == shownIcon)
                iconLabel->setPixmap(QPixmap::fromImage(icon));
        });
    }
    if (!text.isEmpty())
        textLabel->setText(text);
}

void IconWithPushButtonForm::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

// The window gives its first navigation button the focus when it is
// activated, right after its first paint; with a style that draws the
// focus frame only once the keyboard has moved the focus (as Qt's own do)
// the button then looks the same, and a repaint would only wait for the X
// server to have read the whole first frame from shared memory. Focus by
// the keyboard, or a style that shows any focus, repaints as before.
void IconWithPushButtonForm::focusInEvent(QFocusEvent *event)
{
    if (focusChangesLook()) {
        QPushButton::focusInEvent(event);
        return;
    }
    event->accept();
}

// Whether the style draws anything for this button's focus now.
bool IconWithPushButtonForm::focusChangesLook() const
{
    if (window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return true;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.state |= QStyle::State_HasFocus;
    option.rect = QRect(0, 0, 16, 16);
    QImage probe(16, 16, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    QPainter painter(&probe);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    painter.end();
    for (int y = 0; y < probe.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(probe.constScanLine(y));
        for (int x = 0; x < probe.width(); ++x)
            if (qAlpha(line[x]))
                return true;
    }
    return false;
}

void IconWithPushButtonForm::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}
