#include "client/pages/common/pagescrollframe.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QStyle>

QScrollArea *addPageScrollFrame(QWidget *page)
{
    auto *pageLayout = new QGridLayout(page);
    pageLayout->setObjectName(QStringLiteral("gridLayout"));
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *scrollArea = new QScrollArea(page);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    // White under the page, and on the controls whose own drawing would
    // otherwise take the style's colours. Plain widgets, labels and cards
    // stay see-through: a white fill of each under its own white parent
    // cost most of every repaint while a page fills.
    contents->setStyleSheet(QStringLiteral(
        "#scrollAreaWidgetContents, QAbstractButton, QAbstractScrollArea, QLineEdit, QComboBox, "
        "QAbstractSpinBox { background:#FFFFFF; }"));
    scrollArea->setWidget(contents);
    pageLayout->addWidget(scrollArea, 0, 0);
    pageLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    return scrollArea;
}

int scrollBarWidth(const QScrollArea *area)
{
    return area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
}
