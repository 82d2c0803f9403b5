/*
 * Provides borderless windows, a frame around a content widget and a dialog, that the user drags
 * by their own surface. A left press records whether it fell in the drag area, and mouse moves
 * then hand the drag to the window manager. While the frame's press flag stays set, its move
 * events pass through an event filter that narrows or restores its width at the screen edges. That
 * filter exists only after setTitleBar(), which should follow setContent() because it measures the
 * frame's width.
 */
#include "client/base/framelesswindow.h"

#include "client/base/translucency.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kCornerRadius = 10;
constexpr int kSnapMargin = 4;

// The pixels a rounded rectangle filling `size` covers when drawn without
// antialiasing. Only the corners differ from the whole rectangle, so only a
// tile around each corner is drawn (the same path, moved by whole pixels):
// drawing the whole window's bitmap and reading it back cost milliseconds
// before the window could show.
QRegion roundedRectRegion(const QSize &size)
{
    // Two pixels more than the radius, so the whole curve of a corner lies inside its tile.
    const int tile = kCornerRadius + 2;
    const QRect whole(QPoint(0, 0), size);
    QRegion region(whole);
    // A 1000x600 window gets tiles at x 0 and 988 and y 0 and 588. In a window smaller than a tile
    // the origins fall together at 0; the overlap does no harm, since each tile removes only
    // pixels outside the same path.
    const int right = std::max(0, size.width() - tile);
    const int bottom = std::max(0, size.height() - tile);
    for (const QPoint &origin : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
        QBitmap corner(tile, tile);
        corner.fill(Qt::color0);
        QPainter painter(&corner);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        // Shifts the window's full path so that the part under this tile lands on the bitmap;
        // whatever falls outside is clipped.
        painter.translate(-origin);
        painter.drawRoundedRect(whole, kCornerRadius, kCornerRadius, Qt::AbsoluteSize);
        painter.end();
        // Clipped to the window, the tile minus its drawn pixels is what lies outside the curve,
        // and just that is cut from the region.
        const QRegion cornerTile = QRegion(QRect(origin, corner.size())) & whole;
        region -= cornerTile - QRegion(corner).translated(origin);
    }
    return region;
}
}

// Index into QGuiApplication::screens(). It is 0 for a single screen, and also when the cursor
// lies on none of them, so callers must check for an empty list themselves.
int screenIndexAtCursor()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        return 0;
    const QPoint cursor = QCursor::pos();
    for (int i = 0; i < screens.size(); ++i)
        if (screens.at(i)->geometry().contains(cursor))
            return i;
    return 0;
}

QRect screenRectAtCursor(bool available)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return QRect();
    // screens.value() falls back to the first screen if the index is out of range. The available
    // geometry leaves out panels and docks, the full geometry does not.
    QScreen *screen = screens.value(screenIndexAtCursor(), screens.first());
    return available ? screen->availableGeometry() : screen->geometry();
}

FramelessWindow::FramelessWindow(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setContent(content);
}

// Leaves the frame empty and hidden; setContent() must follow to give it a size, a layout and its
// snap geometry.
FramelessWindow::FramelessWindow()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
}

// Adopts the content, takes its size and shows the frame, so constructing with a content widget
// already puts the window on screen. The content must not be null. Call it once per frame: QWidget
// keeps its first layout and refuses another.
void FramelessWindow::setContent(QWidget *content)
{
    m_content = content;
    if (content->parentWidget() != this)
        content->setParent(this);
    resize(content->size());
    // A hidden widget gets its resize event only when shown, so the mask is set here to have the
    // first appearance already rounded.
    applyRoundedMask();
    m_layout = new QVBoxLayout;
    m_layout->addWidget(content, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen: a 1000x600 frame on 1920x1080 goes to (460, 240).
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    showNormal();
    // The size that snapOnMove() restores; only its width and height are used, never its position.
    m_normalGeometry = QRect(0, 0, width(), height());
    m_screenArea = screenRectAtCursor(true);
}

FramelessWindow::~FramelessWindow() = default;

void FramelessWindow::setTitleBar(QWidget *titleBar)
{
    if (!titleBar)
        return;
    m_titleBar = titleBar;
    setMouseTracking(true);
    // The frame filters its own events, so eventFilter() sees a move before the frame's own
    // handler does.
    installEventFilter(this);
    m_titleBarRect = QRect(0, 0, width(), titleBar->height());
}

void FramelessWindow::adjustLeft()
{
    const QRect area = screenRectAtCursor(true);
    setGeometry(0, 0, width(), area.height());
}

void FramelessWindow::adjustRight()
{
    const QRect area = screenRectAtCursor(true);
    setGeometry(area.width() - width(), 0, width(), area.height());
}

bool FramelessWindow::eventFilter(QObject *watched, QEvent *event)
{
    // m_pressed separates a user's drag from moves made by code, such as the centring in
    // setContent(), which must not snap.
    if (watched == this && event->type() == QEvent::Move && m_pressed)
        return snapOnMove();
    return QWidget::eventFilter(watched, event);
}

// While the title bar is dragged: half the area's width at a side edge, the
// normal width back at the top edge or once the frame leaves a snap.
// Answers whether the move event is consumed.
bool FramelessWindow::snapOnMove()
{
    const QPoint c = QCursor::pos();
    const QRect &a = m_screenArea;
    const QRect &n = m_normalGeometry;
    // Measured from the area's own edges, so a screen right of another one
    // snaps at its borders, not at the first screen's.
    if (c.x() <= a.left() + kSnapMargin || c.x() + kSnapMargin > a.left() + a.width() - 1) {
        // On an area from x 0 to 1919, a cursor at x 4 or less, or 1916 or more, gets here and the
        // frame becomes 960 wide.
        snapWidth(a.width() / 2);
        return true;
    }
    if (c.y() <= kSnapMargin) {
        m_content->setMinimumWidth(n.width() - 10);
        m_content->setMaximumWidth(a.width());
        setMinimumWidth(n.width());
        setMaximumWidth(a.width());
        return true;
    }
    if (c.y() == kSnapMargin + 1)
        return false;
    // At its normal size the frame has no snap to undo, so an ordinary drag ends here and the
    // event goes on to the widget.
    if (size() == n.size() && !isMaximized())
        return false;
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A side snap changes the width alone. A height more than 10 pixels off the normal one has
    // another cause, so the width is left as it is.
    if (qAbs(height() - n.height()) > 10)
        return false;
    m_content->setMinimumWidth(n.width() - 10);
    setMinimumWidth(n.width());
    return true;
}

// Equal minimum and maximum widths pin the size, which makes Qt resize the frame at once. The
// content is kept 10 pixels narrower: 950 in a frame of 960.
void FramelessWindow::snapWidth(int half)
{
    m_content->setMinimumWidth(half - 10);
    m_content->setMaximumWidth(half - 10);
    setMinimumWidth(half);
    setMaximumWidth(half);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void FramelessWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        // Without setTitleBar() the whole frame, as sized at the first press, becomes the drag
        // area.
        if (!m_titleBarRect.isValid())
            m_titleBarRect = QRect(0, 0, width(), height());
        m_pressed = m_titleBarRect.contains(event->localPos().toPoint());
    }
    QWidget::mousePressEvent(event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
    if (m_pressed) {
        // m_pressed stays set, because snapOnMove() needs it for the move events that arrive while
        // the window manager drags the frame.
        WindowManager::startSystemMove(this);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // button() is the one just released, so letting go of another button does not end the drag.
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void FramelessWindow::resizeEvent(QResizeEvent *)
{
    applyRoundedMask();
}

void FramelessWindow::changeEvent(QEvent *event)
{
    // Fires for any change of state, minimizing included, so receivers can get the same value
    // twice in a row.
    if (event->type() == QEvent::WindowStateChange)
        emit wndStateChanged(isMaximized());
    QWidget::changeEvent(event);
}

// Drawn once per size: the frame is sized before it is shown and gets the
// same size again in its first resize event.
void FramelessWindow::applyRoundedMask()
{
    if (size() == m_maskSize)
        return;
    m_maskSize = size();
    setMask(roundedRectRegion(size()));
}

ExDialog::ExDialog(QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f)
{
    // Adds to the caller's flags instead of replacing them. Qt::Tool makes the dialog a tool
    // window, which window managers usually keep above its parent.
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
}

ExDialog::~ExDialog() = default;

void ExDialog::addShadow(QWidget *target)
{
    Translucency::setUp(this, target, 6, true);
}

void ExDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Unless a drag area is already set, the first left press makes the whole dialog one.
    if (!m_dragRect.isValid())
        m_dragRect = QRect(0, 0, width(), height());
    m_dragging = m_dragRect.contains(event->localPos().toPoint());
    // Accepted here and not passed to the base class, so a left press on the dialog does not
    // travel on to a parent widget.
    event->accept();
}

void ExDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    WindowManager::startSystemMove(this);
    event->accept();
}

void ExDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Only the left button's release ends the drag; until then each mouse move asks for a system
    // move again.
    m_dragging = false;
    event->accept();
}
