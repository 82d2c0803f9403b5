#pragma once

#include <QDialog>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

// Window-manager requests for frameless windows. On X11 each is one EWMH
// client message to the root window; on other platforms (offscreen, Wayland)
// Qt's own window calls do the same job, since there is no X display to talk to.
namespace WindowManager {
// action: 1 maximise, 0 restore
void setMaximized(QWidget *window, int action);
// action: 1 minimise (the window is also iconified)
void setMinimized(QWidget *window, int action);
// Hands the move of `window` to the window manager, starting at the cursor.
void startSystemMove(QWidget *window);
// The cursor position in device pixels of its screen, as the window manager
// expects it in a move request.
QPoint cursorRootPosition(QWidget *window);
}

// Index of the screen under the cursor (0 with one screen or none matching),
// and its available or full geometry.
int screenIndexAtCursor();
QRect screenRectAtCursor(bool available);

// The borderless top-level frame of the main window: rounded corners, moved
// by the window manager from its title bar, snapped to half the screen width
// at the side edges.
class FramelessWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FramelessWindow(QWidget *content, QWidget *parent = nullptr);
    // A frame whose content is built with the frame as its parent, then
    // handed over with setContent(): the content then never changes parent,
    // which with the application's style sheet would polish it all again.
    FramelessWindow();
    ~FramelessWindow() override;

    // Lays the content out in the frame and shows the frame around it.
    void setContent(QWidget *content);

    void setTitleBar(QWidget *titleBar);

    QWidget *content() const { return m_content; }
    QVBoxLayout *frameLayout() const { return m_layout; }
    QRect titleBarRect() const { return m_titleBarRect; }
    QRect normalGeometry() const { return m_normalGeometry; }
    // The area the edge snap works in: the available geometry of the screen
    // under the cursor when the frame was built.
    QRect screenArea() const { return m_screenArea; }
    void setScreenArea(const QRect &area) { m_screenArea = area; }
    bool isDragging() const { return m_pressed; }

signals:
    void wndStateChanged(bool isMaximized);

public slots:
    void adjustLeft();
    void adjustRight();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool snapOnMove();
    void snapWidth(int half);
    void applyRoundedMask();

    bool m_pressed = false;
    QRect m_normalGeometry;
    QRect m_screenArea;
    QRect m_titleBarRect;
    QWidget *m_titleBar = nullptr;
    QWidget *m_content = nullptr;
    QSize m_maskSize;
    QVBoxLayout *m_layout = nullptr;
};

// Base of the frameless tool dialogs (settings, feedback, about): moved by the
// window manager from a drag rectangle; addShadow() makes the margin around
// the dialog's panel see-through and shadowed (see Translucency).
class ExDialog : public QDialog
{
public:
    explicit ExDialog(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~ExDialog() override;

    void setDragRect(const QRect &rect) { m_dragRect = rect; }
    QRect dragRect() const { return m_dragRect; }
    void addShadow(QWidget *target);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRect m_dragRect;
    bool m_dragging = false;
};
