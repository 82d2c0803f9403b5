/*
 * Shows a fixed label in its own window and reports when it is closed.
 */
#include "client/pages/taskmanagerform.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

TaskManagerForm::TaskManagerForm(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(325, 635);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("TaskManagerForm"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
}

void TaskManagerForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Sent after the base class has handled the event, not before.
    emit taskManagerFormClosed();
}
