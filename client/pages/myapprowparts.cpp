/*
 * Helpers that shape a list row's texts, icon and tool tips, make its busy label, lock the page's
 * list and switch off a check box. The functions keep no state: the label pointer belongs to the
 * caller, and the lock lasts as long as the guard object. Stored text is escaped here before it
 * reaches a tool tip or dialog that may render markup.
 */
#include "client/pages/myapprowparts.h"

#include "client/pages/swmyappw.h"
#include "client/shell/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>

namespace MyAppRow {

namespace {

const QString kBusyStyle = QStringLiteral("QLabel { font-size: 13px; color: #888888 }");

} // namespace

QString installDate(qint64 msecs)
{
    return QDateTime::fromSecsSinceEpoch(msecs / 1000).toString(QStringLiteral("yyyy-MM-dd"));
}

QString summary(const QString &text)
{
    // Without a break indexOf gives -1, so "abc" comes back whole, while "abc\ndef" gives "abc".
    const int lineBreak = text.indexOf(QLatin1Char('\n'));
    return lineBreak > 0 ? text.left(lineBreak) : text;
}

QString iconFor(const QString &pkgName, const QString &recordIcon)
{
    return iconPathOrDefault(localIconPath(pkgName), recordIcon);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(text.toHtmlEscaped());
}

void showPlainWithTip(ElidedLabel *label, const QString &text)
{
    label->setRawText(text);
    setPlainToolTip(label, text);
    label->setStyleSheet(label->styleSheet() + g_toolTipStyle);
}

QString escapedForDialog(const QString &text)
{
    // The span makes the box treat the text as markup, so the entities are
    // shown as the characters they stand for.
    return QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped());
}

QLabel *busyLabel(QWidget *area, QPointer<QLabel> &label, bool updating)
{
    if (!label) {
        label = new QLabel(area);
        label->setObjectName(QStringLiteral("busy_label"));
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(kBusyStyle);
    }
    label->setText(updating ? QStringLiteral("更新中...") : QStringLiteral("卸载中..."));
    return label;
}

ListReadGuard::ListReadGuard(SwMyAppW *page)
    : m_page(page)
{
    if (m_page)
        m_page->lockForRead();
}

ListReadGuard::~ListReadGuard()
{
    // The pointer is null once the page is destroyed, and then there is no lock left to release.
    if (m_page)
        m_page->unlock();
}

bool uncheckAndDisable(QCheckBox *box)
{
    // A checked box emits its signal here, before the row is locked.
    box->setChecked(false);
    if (!box->isEnabled())
        return false;
    box->setEnabled(false);
    return true;
}

} // namespace MyAppRow
