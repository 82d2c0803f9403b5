#pragma once

#include <QPixmap>
#include <QString>

// Registers the client's embedded resources (pictures, the application style
// sheet and the translation catalogues) with Qt's resource system. The
// resources live in a static library, so every program and test that reads a
// ":/..." path calls this once before; further calls do nothing.
void initShellResources();

// The application style sheet ":/qss/my.qss" as the application applies it:
// the file's bytes up to the first NUL, read as Latin-1, with tooltips made
// plain rectangles where the display shows no see-through pixels
// (Translucency::withPlainToolTips); empty when missing.
QString shellStyleSheet();

// Installs the client's three translators in their fixed order (Qt's own
// catalogue with its module catalogues, Qt's base catalogue, the store's
// file-dialog names) on the running application. Each is installed even when
// it could not be loaded, and lives until the application object is gone.
void installShellTranslators();

// A PNG picture shipped in the resources, decoded by our own PNG reader
// without the image plugins (QImageReader loads every one of them, a JPEG
// library among them, or waits while another thread does) and kept for
// later calls; a picture that is no PNG is read the usual way.
QPixmap shippedPixmap(const QString &path);
