/*
 * Builds the fixed geometry that list rows share and supplies the steps their handlers have in
 * common. A row first calls rowFrame, then hangs its content block and other cells into the
 * returned box, whose layout contentBlock relies on. The action helpers open dialogs that can
 * outlast the row, and the text helpers turn stored values into what labels and tips show. Nothing
 * is kept between calls; the busy label pointer and the guard belong to the caller.
 */
#include "client/pages/myapps/myapprowparts.h"

#include "client/pages/myapps/swmyappw.h"
#include "client/base/clientglobals.h"
#include "client/base/translucency.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"

#include "client/package/zebdbusclient.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace MyAppRow {

namespace {

const QString kBusyStyle = QStringLiteral("QLabel { font-size: 13px; color: #888888 }");
const char kStateAreaStyle[] =
    "QPushButton{background:#F0F0F0;border-radius:12px;font-size:12px;color:#007AFF;}"
    "QPushButton:hover{background:#F5F5F5;}QPushButton:pressed{background:#E6E6E6;}";
const QString kIgnoreStyle =
    QStringLiteral("QPushButton{image:url(:/image/ignore_icon.png);background:#FFFFFF;}");

} // namespace

QWidget *namedBox(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QHBoxLayout *tightRow(QWidget *owner)
{
    // The constructor installs the layout on the owner, so the owner must not have one yet.
    auto *layout = new QHBoxLayout(owner);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QWidget *rowFrame(QWidget *row)
{
    row->setFixedHeight(59);
    row->setMinimumWidth(780);
    auto *column = new QVBoxLayout(row);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget *cells = namedBox(row, "widget");
    cells->setMinimumSize(780, 58);
    cells->setMaximumHeight(58);
    tightRow(cells);
    column->addWidget(cells);
    auto *line = new QFrame(row);
    line->setObjectName(QStringLiteral("line"));
    line->setMinimumSize(780, 1);
    line->setMaximumHeight(1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    column->addWidget(line);
    return cells;
}

ContentBlock contentBlock(QWidget *cells, const char *name, int width, const char *checkBoxName,
                          const char *buttonName, int buttonWidth)
{
    ContentBlock parts;
    parts.block = namedBox(cells, name);
    // The name column takes what the page gives beyond the row's 780 pixels.
    parts.block->setMinimumSize(width, 58);
    parts.block->setMaximumHeight(58);
    // Spacer, box and gap take 12 + 16 + 8 = 36 pixels. With a width of 316 and a button minimum
    // of 230 that leaves 50, which the button gets through its stretch.
    QHBoxLayout *layout = tightRow(parts.block);
    layout->addSpacing(12);
    parts.checkBox = new QCheckBox(parts.block);
    parts.checkBox->setObjectName(QString::fromLatin1(checkBoxName));
    parts.checkBox->setFixedSize(16, 16);
    layout->addWidget(parts.checkBox);
    layout->addSpacing(8);
    parts.infoButton = new CusHotAppInfo(parts.block);
    parts.infoButton->setObjectName(QString::fromLatin1(buttonName));
    parts.infoButton->setMinimumSize(buttonWidth, 58);
    parts.infoButton->setStyleSheet(QStringLiteral("background:transparent;"));
    layout->addWidget(parts.infoButton, 1);
    // The cast holds only for a box made by rowFrame, whose layout is a QHBoxLayout; QLayout
    // itself has no addWidget with a stretch.
    static_cast<QHBoxLayout *>(cells->layout())->addWidget(parts.block, 1);
    return parts;
}

QWidget *stateArea(QWidget *cells, const char *name)
{
    QWidget *area = namedBox(cells, name);
    // Room for two 60 pixel buttons with 8 between them: 60 + 8 + 60 = 128 of 129.
    area->setFixedSize(kStateAreaWidth, 58);
    area->setStyleSheet(QString::fromLatin1(kStateAreaStyle));
    return area;
}

CusPushButton *stateButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new CusPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(60, 24);
    button->setText(text);
    return button;
}

void styleIgnoreButton(CusPushButton *button)
{
    button->setStyleSheet(kIgnoreStyle);
    button->enableBubbleTip();
}

bool confirmUninstall(QWidget *anchor, const QString &question, const QString &detail)
{
    QPointer<QWidget> self(anchor);
    const int answer =
        execGuardedDialog(2, QStringLiteral("提示"), question, detail, {}, anchor);
    // A row deleted while the question was open counts as a refusal, so after true the caller may
    // still use the anchor.
    return self && answer == QDialog::Accepted;
}

void ignoreOfferedVersion(QWidget *anchor, const QString &pkgName, const QString &version)
{
    // 0 means stored. The outcome is not returned, so a caller goes on the same way after a
    // failure.
    if (dbusIgnoreAppUpgrade(pkgName, version) == 0)
        return;
    execGuardedDialog(1, QStringLiteral("失败"), QStringLiteral("忽略此版本失败，请稍后重试"), QString(), {},
                      anchor);
}

QString installDate(qint64 msecs)
{
    return QDateTime::fromSecsSinceEpoch(msecs / 1000).toString(QStringLiteral("yyyy-MM-dd"));
}

QString summary(const QString &text)
{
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
    // Once per label: a row filled again keeps its style sheet as it is.
    if (!label->styleSheet().contains(g_toolTipStyle))
        label->setStyleSheet(Translucency::withPlainToolTips(label->styleSheet() + g_toolTipStyle));
}

QLabel *busyLabel(QWidget *area, QPointer<QLabel> &label, bool updating)
{
    // The caller's pointer clears itself when the label is destroyed with its area, and the next
    // call then makes a new one. Placing and showing the label is left to the caller.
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
    // While this is held the page's tryLockForWrite fails, and its reload tries again after 200
    // ms.
    if (m_page)
        m_page->lockForRead();
}

ListReadGuard::~ListReadGuard()
{
    if (m_page)
        m_page->unlock();
}

bool uncheckAndDisable(QCheckBox *box)
{
    // A checked box emits stateChanged here, so the page has lowered its checked count before the
    // row reports the enabled count.
    box->setChecked(false);
    // A second call ends here, so no row is taken off the enabled count twice.
    if (!box->isEnabled())
        return false;
    box->setEnabled(false);
    return true;
}

} // namespace MyAppRow
