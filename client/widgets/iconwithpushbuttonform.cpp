#include "client/widgets/iconwithpushbuttonform.h"

#include "client/base/shellresources.h"
#include "client/pictures/picturebudget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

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

void IconWithPushButtonForm::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}
