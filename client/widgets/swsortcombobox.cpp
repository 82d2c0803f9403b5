/*
 * A combo box that paints its own closed state and leaves the drop-down list to a style sheet.
 * paintEvent() lets the style draw frame and arrow, then draws the current entry as a push button
 * label, which is what centres it. The enter and leave handlers only switch the cursor.
 */
#include "client/widgets/swsortcombobox.h"

#include <QListView>
#include <QStylePainter>

SwSortComboBox::SwSortComboBox()
    : QComboBox(nullptr)
{
    // The QListView::item rules below style the rows of this view.
    setView(new QListView(this));
    setStyleSheet(QStringLiteral(
        "QComboBox{text-align:right;width:50px;height:100px;font-size:13px;color:#007AFF;"
        "font-weight:regular;margin-left:60px;padding:3px;combobox-popup:0;}"
        "                         QComboBox::drop-down{border:none;border-top-right-radius:1px;"
        "color:#333333;font-size:13px;}"
        "                         QComboBox QAbstractItemView{outline:0px;width:120px;height:142px;"
        "padding:10px;margin:0px;background-color:#F2F2F2;}"
        "                         QComboBox::down-arrow{margin-right:3px;image:url(:/image/sort_down.png);}"
        "QComboBox::down-arrow:on{top: 1px; left: 1px;}QListView::item{border:none;padding-left:12px;"
        "padding-top:2px;width:108px;height:24px;background:#F2F2F2;color:#333333;}"
        "QListView::item:selected{color:#007AFF;background:#D9D9D9;border-radius:6px;border:none;}"
        "QListView::item:hover{background:#E6E6E6;border-radius:6px;border:none;}"
        "QComboBox QAbstractItemView::item{border:none;}"));
}

// Hides QComboBox::addItems(), which is not virtual: a call through a QComboBox pointer goes
// straight to the base.
void SwSortComboBox::addItems(const QStringList &items)
{
    if (!items.isEmpty())
        QComboBox::addItems(items);
}

void SwSortComboBox::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QComboBox::enterEvent(event);
}

void SwSortComboBox::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QComboBox::leaveEvent(event);
}

void SwSortComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // An editable box shows its text in its own line edit, so no centred label is drawn over it.
    if (isEditable()) {
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return;
    }
    // The current entry centred in the edit field, as on a push button.
    QStyleOptionButton label;
    label.initFrom(this);
    // Set after initFrom(), which fills in the whole widget's rectangle. The edit field leaves out
    // the arrow, so the text is centred beside it and not under it.
    label.rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    label.text = option.currentText;
    label.icon = option.currentIcon;
    label.iconSize = option.iconSize;
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
}
