#pragma once

#include "client/widgets/swrootw.h"

// The search results page; a stand-in that shows the keyword it got.
class swSearchResult : public SwRootW
{
    Q_OBJECT
public:
    explicit swSearchResult(QWidget *parent = nullptr);
    void refresh(const QString &arg) override;

public slots:
    // Stores the keyword and searches from page 1.
    void slotsGetSearchKeyword(QString &keyword);

signals:
    void sigGotAppDetailPage(QString id);
};
