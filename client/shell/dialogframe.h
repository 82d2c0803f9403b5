#pragma once
// The frame the settings, feedback and about dialogs share: a white rounded
// `frame` 5 pixels inside the dialog, a title bar `seting_top_widget` with the
// title `set_text_label` and the close button `set_close_pushButton`.

#include <QRect>
#include <QString>

class CusPushButton;
class ExDialog;
class QDialog;
class QFrame;
class QLabel;
class QWidget;

struct DialogFrame
{
    QFrame *frame = nullptr;
    QWidget *top = nullptr;
    QLabel *title = nullptr;
    CusPushButton *close = nullptr;
};

// `topGeometry` and `closePos` are in the frame's coordinates.
DialogFrame buildDialogFrame(QDialog *dialog, const QString &frameStyle, const QRect &topGeometry,
                             const QString &title, const QPoint &closePos);

// A horizontal separator line.
QFrame *separatorLine(QWidget *parent, const char *name, const QRect &geometry);

// Moves the dialog to the middle of the primary screen's full geometry.
void centreOnPrimaryScreen(QWidget *dialog);

// After the form is built: binds the on_ slots by name, makes the title bar
// the drag area, puts the shadow on `frame` and centres the dialog.
void finishDialog(ExDialog *dialog, const DialogFrame &parts);

template <typename T>
T *namedChild(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
