#pragma once

#include <QList>
#include <QSize>

// Watches every decode of the picture budget, and the decoding of PNG
// pictures that reach Qt's readers as bytes or as files without a suffix
// (the pictures from outside: server bodies, the icon cache, downloads),
// while pictures named with a suffix (our own resources)
// go straight to Qt's PNG reader. A picture that declares more than the
// client's budget is recorded but not decoded, so a test that catches such a
// decode stays small.
namespace PictureProbe {

struct Decode
{
    QSize size;          // as the header declares it
    bool onGuiThread;    // decoded on the application's thread
};

void reset();
QList<Decode> decodes();
// Decodes of pictures of this size, in all and on the GUI thread.
int decodesOf(const QSize &size);
int guiThreadDecodesOf(const QSize &size);

// While held, a decode of the budget that starts off the GUI thread waits
// there (at most 60 s) until the hold ends: a picture as slow as a test
// needs. A decode on the GUI thread is never held.
void holdDecodes(bool hold);

} // namespace PictureProbe
