#include "client/widgets/cuspushbutton.h"

#include "client/base/translucency.h"

#include <QGridLayout>
#include <QPainter>

namespace {

const QString kWordStyle = QStringLiteral("font-size:13px;color:#333333;padding-top:6px;");
// The colours of the application's tooltips.
const QColor kPlainBackground(0xE9, 0xE9, 0xE9);
const QColor kPlainBorder(0x33, 0x33, 0x33);

} // namespace

BubbleTipsBtn::BubbleTipsBtn(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , m_button(new QPushButton(this))
    , m_plain(!Translucency::isAvailable())
{
    setObjectName(QStringLiteral("BubbleTipsBtn"));
    // A see-through tip shows black corners where no compositor runs: there
    // it is a plain rectangle like the other tooltips, with a flat word.
    setAttribute(Qt::WA_TranslucentBackground, !m_plain);
    setFixedSize(45, 30);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_button->setObjectName(QStringLiteral("pushButton"));
    m_button->setFixedSize(45, 30);
    m_button->setText(QStringLiteral("忽略"));
    m_button->setStyleSheet(m_plain ? kWordStyle + QStringLiteral("border:none;background:transparent;")
                                    : kWordStyle);
    grid->addWidget(m_button, 0, 0);
}

void BubbleTipsBtn::paintEvent(QPaintEvent *)
{
    if (!m_plain)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), kPlainBackground);
    painter.setPen(kPlainBorder);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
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
