#include "client/widgets/cuspushbutton.h"

#include <QGridLayout>

BubbleTipsBtn::BubbleTipsBtn(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("BubbleTipsBtn"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(45, 30);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_button->setObjectName(QStringLiteral("pushButton"));
    m_button->setFixedSize(45, 30);
    m_button->setText(QStringLiteral("忽略"));
    m_button->setStyleSheet(QStringLiteral("font-size:13px;color:#333333;padding-top:6px;"));
    grid->addWidget(m_button, 0, 0);
}

CusPushButton::CusPushButton(QWidget *parent)
    : QPushButton(parent)
{
}

void CusPushButton::enableBubbleTip()
{
    if (m_bubbleTip)
        return;
    m_bubbleTip = new BubbleTipsBtn(this);
    m_bubbleTip->setStyleSheet(QStringLiteral("image:url()"));
    m_bubbleTip->hide();
}

// The base class's hover handling is deliberately not called: the button only
// changes the cursor and shows or hides its tip.
void CusPushButton::enterEvent(QEvent *)
{
    if (m_handCursor)
        setCursor(Qt::PointingHandCursor);
    if (m_bubbleTip) {
        m_bubbleTip->move(mapToGlobal(QPoint(0, 0)) + QPoint(10, 20));
        m_bubbleTip->show();
    }
}

void CusPushButton::leaveEvent(QEvent *)
{
    if (m_handCursor)
        setCursor(Qt::ArrowCursor);
    if (m_bubbleTip)
        m_bubbleTip->hide();
}
