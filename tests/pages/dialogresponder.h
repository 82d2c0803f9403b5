#pragma once

#include "client/widgets/cusqdialog.h"
#include "tests/widgets/widgettestkit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Reads and answers the next modal message dialog of the store.
struct ShownDialog
{
    QString title, message;
    bool seen = false;
};

// Arranges for the next modal CusQDialog to be read and ended by the button
// named `answer` ("button0", "button1", "close_pushButton"), after
// `meanwhile` ran.
inline void answerNextDialog(ShownDialog *shown, const QString &answer, std::function<void()> meanwhile = nullptr)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<CusQDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        shown->seen = true;
        if (auto *title = dialog->findChild<QLabel *>("title_label"))
            shown->title = title->text();
        if (auto *message = dialog->findChild<QLabel *>("message_label"))
            shown->message = WidgetTestKit::shownText(message);
        if (meanwhile)
            meanwhile();
        if (auto *button = dialog->findChild<QPushButton *>(answer))
            button->click();
    });
    poll->start();
}
