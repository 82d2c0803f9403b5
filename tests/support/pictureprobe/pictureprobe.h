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

} // namespace PictureProbe
