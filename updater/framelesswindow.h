#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace Updater {

// Asks the window manager to move `window` as if its title bar were dragged
// from `globalPos`. Only on X11; elsewhere (offscreen) nothing happens.
void startSystemMove(QWidget *window, const QPoint &globalPos);

// A frameless top-level window around one content widget, with a drop
// shadow in a 5-pixel margin, centred on the primary screen and moved by a
// drag inside its drag rectangle.
template <typename T>
class FramelessWindow : public T
{
public:
    FramelessWindow(bool translucent, QWidget *content, QWidget *parent = nullptr)
        : T(parent)
        , m_content(content)
    {
        this->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
        if (translucent)
            this->setAttribute(Qt::WA_TranslucentBackground);
        this->resize(content->size() + QSize(kMargin * 2, kMargin * 2));
        content->setParent(this);
        content->move(kMargin, kMargin);
        content->setStyleSheet(QStringLiteral(".QFrame{border-radius:6px;background:#FFFFFF;}"));
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(39, 40, 43, 100));
        shadow->setBlurRadius(10);
        content->setGraphicsEffect(shadow);
        centreOnPrimaryScreen();
    }

    // In window coordinates; an invalid rectangle means the whole window.
    void setDragRect(const QRect &rect) { m_dragRect = rect; }
    QRect dragRect() const { return m_dragRect; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            T::mousePressEvent(event);
            return;
        }
        if (!m_dragRect.isValid())
            m_dragRect = QRect(0, 0, this->width(), this->height());
        const QPoint pos = event->localPos().toPoint();
        if (m_dragRect.contains(pos)) {
            m_pressPoint = pos;
            m_dragging = true;
        }
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The window manager takes the release of a drag it carried out, so
        // a move without the button down ends the drag here.
        if (!(event->buttons() & Qt::LeftButton))
            m_dragging = false;
        if (!m_dragging)
            return;
        startSystemMove(this, event->screenPos().toPoint());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            T::mouseReleaseEvent(event);
            return;
        }
        m_dragging = false;
        event->accept();
    }

private:
    static const int kMargin = 5;

    void centreOnPrimaryScreen()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->geometry();
        this->move((area.width() - this->width()) / 2, (area.height() - this->height()) / 2);
    }

    bool m_dragging = false;
    QPoint m_pressPoint;
    QRect m_dragRect;
    QWidget *m_content;
};

} // namespace Updater
