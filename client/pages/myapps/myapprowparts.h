#pragma once

#include <QPointer>
#include <QString>

class CusHotAppInfo;
class CusPushButton;
class ElidedLabel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QWidget;
class SwMyAppW;

// Pieces shared by the two rows of the my-apps page.
namespace MyAppRow {

// ---- the form ----------------------------------------------------------

QWidget *namedBox(QWidget *parent, const char *name);
QHBoxLayout *tightRow(QWidget *owner);
// The frame of a row, 59 pixels high and at least 780 wide: the cell box
// "widget" (returned, with a row layout) over the grey line.
QWidget *rowFrame(QWidget *row);
// The left block: a spacer, the check box and the icon-name-summary button.
struct ContentBlock
{
    QWidget *block;
    QCheckBox *checkBox;
    CusHotAppInfo *infoButton;
};
// At least `width` wide; it takes the width of the row beyond 780 pixels.
ContentBlock contentBlock(QWidget *cells, const char *name, int width, const char *checkBoxName,
                          const char *buttonName, int buttonWidth);
// The action area (kStateAreaWidth x 58) and its 60x24 buttons.
const int kStateAreaWidth = 129;
QWidget *stateArea(QWidget *cells, const char *name);
CusPushButton *stateButton(QWidget *parent, const char *name, const QString &text);
// The ignore button of an update row: an icon and the hover tip "忽略".
void styleIgnoreButton(CusPushButton *button);

// ---- actions -----------------------------------------------------------

// Asks before an uninstall (`question` is markup, see RemovalQuestion);
// true when the user confirmed.
bool confirmUninstall(QWidget *anchor, const QString &question, const QString &detail);
// Stores `version` as the package's ignored version through the system
// service; tells the user when that failed, since the row then comes back.
void ignoreOfferedVersion(QWidget *anchor, const QString &pkgName, const QString &version);

// ---- texts -------------------------------------------------------------

// The install date of a row, "yyyy-MM-dd" in local time, from milliseconds
// since the epoch (truncated to whole seconds).
QString installDate(qint64 msecs);
// The summary of a row: the text before its first line break, unless the
// text starts with the break; then the whole text.
QString summary(const QString &text);
// Local icon of the package, else the record's icon when it is one the
// cards may show, else the default icon.
QString iconFor(const QString &pkgName, const QString &recordIcon);
// Shows stored text as it stands: plain label text and an escaped tool tip
// (tool tips render markup) in the shared tool tip style.
void showPlainWithTip(ElidedLabel *label, const QString &text);
void setPlainToolTip(QWidget *widget, const QString &text);

// The row's busy label, made once and reused for every later report.
QLabel *busyLabel(QWidget *area, QPointer<QLabel> &label, bool updating);

// Holds the page's list lock for reading while a row handler runs, so that
// the page does not delete the row meanwhile. A row without a page holds
// nothing.
class ListReadGuard
{
public:
    explicit ListReadGuard(SwMyAppW *page);
    ~ListReadGuard();
    ListReadGuard(const ListReadGuard &) = delete;
    ListReadGuard &operator=(const ListReadGuard &) = delete;

private:
    QPointer<SwMyAppW> m_page;
};

// Unchecks the row's box (reported through the box's own signal) and then
// disables it; returns true when the box was enabled, so that the row reports
// the change once.
bool uncheckAndDisable(QCheckBox *box);

} // namespace MyAppRow
