#include "client/base/translucency.h"

#include <QBitmap>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QX11Info>

namespace Translucency {

namespace {

// Keeps the window's mask on the panel's rounded shape.
class PanelMask : public QObject
{
public:
    PanelMask(QWidget *window, QWidget *panel, int radius)
        : QObject(window), m_window(window), m_panel(panel), m_radius(radius)
    {
        panel->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            apply();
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
    }

    QWidget *m_window;
    QWidget *m_panel;
    int m_radius;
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

} // namespace Translucency
