#pragma once

#include <QString>

// The toast shown when an install or removal task has ended.
struct ResultNoticeText
{
    QString icon;
    QString title;
    QString body;
};

// Long names are cut to 20 characters on success and 15 on failure, with
// "..." appended.
ResultNoticeText resultNoticeText(const QString &name, bool isInstall, bool success);
