#include "client/base/translucency.h"

#include <QBitmap>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QX11Info>

namespace Translucency {

namespace {

// Without the shadow nothing would part a white panel from a white window
// below it: a thin line in a mid grey, just inside the mask, does.
const QColor kEdgeColour(0xA0, 0xA0, 0xA0);

// Draws the edge over the panel's children; it takes no clicks.
class PanelEdge : public QWidget
{
public:
    PanelEdge(QWidget *panel, int radius) : QWidget(panel), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Panels style every QWidget inside them with a white background.
        setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        follow();
        show();
    }

    void follow()
    {
        setGeometry(parentWidget()->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(kEdgeColour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius, Qt::AbsoluteSize);
    }

private:
    int m_radius;
};

// Keeps the window's mask on the panel's rounded shape and the edge on top.
class PanelMask : public QObject
{
public:
    PanelMask(QWidget *window, QWidget *panel, int radius)
        : QObject(window), m_window(window), m_panel(panel), m_radius(radius)
        , m_edge(new PanelEdge(panel, radius))
    {
        panel->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            apply();
        // A child added later would cover the edge.
        if (event->type() == QEvent::ChildAdded && m_edge)
            m_edge->raise();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const QRect panel = m_panel->geometry();
        QBitmap bitmap(m_window->size().expandedTo(QSize(panel.right() + 1, panel.bottom() + 1)));
        bitmap.fill(Qt::color0);
        QPainter painter(&bitmap);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(panel, m_radius, m_radius, Qt::AbsoluteSize);
        painter.end();
        m_window->setMask(bitmap);
        if (m_edge)
            m_edge->follow();
    }

    QWidget *m_window;
    QWidget *m_panel;
    int m_radius;
    QPointer<PanelEdge> m_edge;
};

void addShadow(QWidget *window, QWidget *panel)
{
    auto *shadow = new QGraphicsDropShadowEffect(window);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(39, 40, 43, 100));
    shadow->setBlurRadius(10);
    panel->setGraphicsEffect(shadow);
}

} // namespace

bool isAvailable()
{
    if (!QX11Info::isPlatformX11())
        return true;
    return QX11Info::isCompositingManagerRunning();
}

void setUp(QWidget *window, QWidget *panel, int radius, bool shadow)
{
    if (isAvailable()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        if (shadow)
            addShadow(window, panel);
        return;
    }
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    new PanelMask(window, panel, radius);
}

QString withPlainToolTips(const QString &styleSheet)
{
    if (isAvailable())
        return styleSheet;
    return styleSheet + QStringLiteral("\nQToolTip { border-radius: 0px; }\n");
}

} // namespace Translucency
