#pragma once

#include <QPointer>
#include <QString>

class ElidedLabel;
class QCheckBox;
class QLabel;
class QWidget;
class SwMyAppW;

// Pieces shared by the two rows of the my-apps page.
namespace MyAppRow {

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
// Stored text for the message box, whose texts may be markup.
QString escapedForDialog(const QString &text);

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
