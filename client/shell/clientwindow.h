#pragma once

class FramelessWindow;
class QGuiApplication;
class SingleApplication;
class Widget;

// Wires the client's one window into the application object: the frame
// carries the main window's title bar, title and icon; a second start of the
// client brings the window back to the front in its normal state; the window
// manager's close request goes through the main window's close handler, which
// asks first while tasks are running.
void connectClientWindow(SingleApplication *app, FramelessWindow *frame, Widget *window);

// From the close of the program's last window on, nothing it asked for is
// waited for: picture answers still arriving are dropped unread and the
// worker pools start nothing more (what runs ends within the end's bounds),
// and the event loop returns without handling what was queued after the
// close, so that the program ends promptly whatever is arriving.
void beginEndAtLastClose(QGuiApplication *app);
