#pragma once

#include <QByteArrayList>
#include <QString>

#include <initializer_list>

// Asks the window manager of an X display for what a taskbar or pager asks
// (maximise, restore, minimise, close) and reads back what it did, through a
// connection of its own. The requests go to the root window as EWMH client
// messages, so the window manager, not the client, decides.
class WmControl
{
public:
    explicit WmControl(const QString &display);
    ~WmControl();
    WmControl(const WmControl &) = delete;
    WmControl &operator=(const WmControl &) = delete;
    bool isValid() const { return m_display != nullptr; }

    // The managed window (of _NET_CLIENT_LIST) whose _NET_WM_NAME is `title`;
    // 0 while there is none.
    unsigned long findClient(const QString &title) const;
    // The atom names of the window's _NET_WM_STATE, e.g. "_NET_WM_STATE_HIDDEN".
    QByteArrayList state(unsigned long window) const;
    bool isMaximized(unsigned long window) const;
    bool isHidden(unsigned long window) const;

    void requestMaximized(unsigned long window, bool maximized);
    void requestMinimized(unsigned long window);
    void requestClose(unsigned long window);

private:
    void sendToRoot(unsigned long window, const char *type, std::initializer_list<long> data);
    long atom(const char *name) const;

    void *m_display = nullptr;
};
