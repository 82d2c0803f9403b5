#pragma once

class QScrollArea;
class QWidget;

// The frame of the catalogue pages that scroll as a whole: the page's grid
// layout "gridLayout" holding the scroll area "scrollArea" (contents resized
// with it, the vertical bar always shown so the width never jumps, no
// horizontal bar) over a 5-pixel gap, and the white contents widget
// "scrollAreaWidgetContents". Returns the scroll area; the contents widget
// is its widget().
QScrollArea *addPageScrollFrame(QWidget *page);

// The width the vertical scroll bar of `area` takes.
int scrollBarWidth(const QScrollArea *area);
