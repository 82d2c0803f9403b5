#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class AppActionArea;
class QLabel;
class QWidget;

// Small helpers shared by the widget suites.
namespace WidgetTestKit {

// A UDP port on 127.0.0.1 that nothing listens on right now.
int freeUdpPort();

// Lets this process use the real task manager without a package script
// (the launcher takes the commands and never answers), without a system bus
// and on a free UDP port.
// Call before TaskManager::instance().
void useInertTaskManager();

// The face of an action area as a short text: the visible button or label
// text, or "ring" for the Downloading face.
QString face(const AppActionArea *area);
// The same for any state area: its first visible button or label, or "ring"
// when a progress ring is visible.
QString faceOf(const QWidget *area);

// A picture of one colour, encoded ("PNG", "JPG").
QByteArray picture(int width, int height, const QColor &colour, const char *format = "PNG");

// The visible top-level window of that object name (a message box opened
// without a nested event loop), or null.
QWidget *openTopLevel(const QString &objectName);

// What a label shows: its markup rendered where the label renders markup,
// without the word joiners, which draw nothing.
QString shownText(const QLabel *label);

// The labels and tool tips under `root` whose text holds `markup` as written
// but renders it as markup (server text shown as rich text), each as
// "name: text".
QStringList markupRendered(const QWidget *root, const QString &markup);

} // namespace WidgetTestKit

// Records the URLs the desktop would be asked to open (install it with
// QDesktopServices::setUrlHandler(scheme, recorder, "open")).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};
