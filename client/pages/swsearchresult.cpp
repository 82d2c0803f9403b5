/*
 * Keeps refresh arguments and search keywords in separate properties; whichever came last is the
 * text shown. A keyword does not raise refreshCount.
 */
#include "client/pages/swsearchresult.h"

#include "client/pages/pageplaceholder.h"

swSearchResult::swSearchResult(QWidget *parent)
    : SwRootW(parent)
{
    PagePlaceholder::init(this);
}

void swSearchResult::refresh(const QString &arg)
{
    PagePlaceholder::recordRefresh(this, arg);
}

void swSearchResult::slotsGetSearchKeyword(QString &keyword)
{
    setProperty("lastKeyword", keyword);
    PagePlaceholder::show(this, QStringLiteral("search(\"%1\")").arg(keyword));
}
