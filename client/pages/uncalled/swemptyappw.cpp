/*
 * Sets up a plain 400 by 300 widget without children.
 */
#include "client/pages/uncalled/swemptyappw.h"

SwEmptyAppW::SwEmptyAppW(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SwEmptyAppW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(400, 300);
}
