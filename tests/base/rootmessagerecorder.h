#pragma once

#include <QByteArray>
#include <QVector>

// Records the client messages that reach the X root window (the requests
// applications send to the window manager), through a connection of its own.
// Works with or without a window manager.
class RootMessageRecorder
{
public:
    struct Message
    {
        QByteArray type;
        unsigned long window = 0;
        long data[5] = {};
    };

    RootMessageRecorder();
    ~RootMessageRecorder();
    bool isValid() const { return m_display != nullptr; }

    // Every message that arrived since the last call, up to the moment all
    // requests of this process's Qt connection were handled by the server.
    QVector<Message> collect();
    // The id of an atom, and the name of one.
    long atom(const char *name) const;
    QByteArray atomName(long atom) const;

private:
    void *m_display = nullptr;
};
