/*
 * Builds the common parts of a dialog in two stages. buildDialogFrame() creates the frame and
 * title bar and hands their pointers back; the caller adds its own content inside the frame, then
 * passes the same parts to finishDialog(). Object names matter throughout, because slots are bound
 * through them.
 */
#include "client/shell/dialogframe.h"

#include "client/base/framelesswindow.h"
#include "client/widgets/cuspushbutton.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>

namespace {

const char kCloseButtonStyle[] = "QPushButton:hover{background: #F5F5F5;border-radius: 3px;}"
                                 "QPushButton:pressed{background: #E6E6E6;border-radius: 3px;}";

} // namespace

DialogFrame buildDialogFrame(QDialog *dialog, const QString &frameStyle, const QRect &topGeometry,
                             const QString &title, const QPoint &closePos)
{
    DialogFrame parts;
    parts.frame = namedChild(new QFrame(dialog), "frame");
    // The size is taken from the dialog now, so the dialog must have its final size before this
    // call: 695 by 534 gives a frame of 685 by 524.
    parts.frame->setGeometry(5, 5, dialog->width() - 10, dialog->height() - 10);
    parts.frame->setFrameShape(QFrame::StyledPanel);
    parts.frame->setFrameShadow(QFrame::Raised);
    parts.frame->setStyleSheet(frameStyle);
    parts.top = namedChild(new QWidget(parts.frame), "seting_top_widget");
    parts.top->setGeometry(topGeometry);
    parts.top->setFixedSize(topGeometry.size());
    parts.top->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    parts.title = namedChild(new QLabel(title, parts.top), "set_text_label");
    parts.title->setGeometry(15, 11, 31, 16);
    // This name is what binds the button to a slot called on_set_close_pushButton_clicked.
    parts.close = namedChild(new CusPushButton(parts.top), "set_close_pushButton");
    parts.close->setGeometry(QRect(closePos, QSize(34, 24)));
    parts.close->setFixedSize(34, 24);
    parts.close->setStyleSheet(QString::fromLatin1(kCloseButtonStyle));
    return parts;
}

QFrame *separatorLine(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *line = namedChild(new QFrame(parent), name);
    line->setGeometry(geometry);
    // Fixed as well as placed, so a later resize cannot stretch the line.
    line->setFixedSize(geometry.size());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background: #E9E9E9;"));
    return line;
}

void centreOnPrimaryScreen(QWidget *dialog)
{
    const QRect screen =
        QGuiApplication::primaryScreen()->geometry();
    dialog->move((screen.width() - dialog->width()) / 2, (screen.height() - dialog->height()) / 2);
}

void finishDialog(ExDialog *dialog, const DialogFrame &parts)
{
    // Only children that exist at this moment are bound, so a button added after finishDialog()
    // would need its own connect.
    QMetaObject::connectSlotsByName(dialog);
    dialog->setDragRect(QRect(QPoint(0, 0), parts.top->size()));
    dialog->addShadow(parts.frame);
    centreOnPrimaryScreen(dialog);
}
