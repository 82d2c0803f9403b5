#pragma once
// Stand-in look of a page that is not built yet: the page shows its class
// name and the last argument it was refreshed with, keeps that argument in
// the dynamic property "lastRefresh" and counts refreshes in
// "refreshCount", so a caller's navigation can be followed from outside.

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace PagePlaceholder {

inline QLabel *label(QWidget *page)
{
    auto *text = page->findChild<QLabel *>(QStringLiteral("placeholder_label"),
                                           Qt::FindDirectChildrenOnly);
    if (text)
        return text;
    text = new QLabel(page);
    text->setObjectName(QStringLiteral("placeholder_label"));
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::PlainText);
    auto *layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    layout->addWidget(text);
    return text;
}

inline void show(QWidget *page, const QString &what)
{
    label(page)->setText(QString::fromLatin1(page->metaObject()->className()) + QLatin1Char('\n')
                         + what);
}

inline void init(QWidget *page)
{
    page->setProperty("refreshCount", 0);
    show(page, QStringLiteral("(not refreshed)"));
}

inline void recordRefresh(QWidget *page, const QString &arg)
{
    qDebug().noquote() << page->metaObject()->className() << "refresh" << arg;
    page->setProperty("lastRefresh", arg);
    page->setProperty("refreshCount", page->property("refreshCount").toInt() + 1);
    show(page, QStringLiteral("refresh(\"%1\")").arg(arg));
}

} // namespace PagePlaceholder
