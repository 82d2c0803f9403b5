#pragma once

class FramelessWindow;
class SingleApplication;
class Widget;

// Wires the client's one window into the application object: the frame
// carries the main window's title bar, title and icon; a second start of the
// client brings the window back to the front in its normal state; the window
// manager's close request goes through the main window's close handler, which
// asks first while tasks are running.
void connectClientWindow(SingleApplication *app, FramelessWindow *frame, Widget *window);
