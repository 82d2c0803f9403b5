#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;

// The program's message box: a frameless white panel with a title line, a
// close button, an optional status icon, a bold message, an optional detail
// line and one or two buttons. Type 0 shows the success icon, type 2 no icon
// and the buttons "确认" and "取消", type 3 (Notice) a notice icon for a
// prompt that is neither a success nor a failure, any other type the failure
// icon. The
// first button accepts; the second, the close button, Escape and closing the
// window reject. The panel grows downwards when the message or the detail
// needs more than the standard 450x215; a message taller than 320 pixels
// scrolls.
//
// The message and the detail are rich text when they look like it (the
// program's own texts use "<br/>" for line breaks). A message made by
// headedMessage() has a heading line drawn apart from the rest. Text that comes from the
// store server must go through noticeToRichText() first. No label opens a
// link by itself; an activated link is opened in the desktop's browser only
// when it is http or https.
//
// Run it with exec(). A dialog started from a widget that may be deleted
// while the dialog runs (a card during a page reload) must not be owned by
// that widget: see execGuardedDialog().
class CusQDialog : public QDialog
{
    Q_OBJECT
public:
    // The type of a prompt that asks the user to do something first.
    static constexpr int Notice = 3;

    CusQDialog(int type, const QString &title, const QString &text, const QString &detail,
               const QStringList &buttons, QWidget *parent = nullptr);
    ~CusQDialog() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int addMessage(QWidget *panel, int left, const QString &text);
    void coverHeading(QLabel *message, const QString &text);
    void scrollMessage(QWidget *panel, QLabel *label);
    int addDetail(QWidget *panel, int left, int growth, const QString &detail);
    void addButtons(QWidget *panel, int growth, QStringList texts);
    QLabel *textLabel(QWidget *panel, const QString &style);

    QPoint pressPos;
    bool dragging = false;
};

// Server text for the message box: shown exactly as written, line breaks
// kept. Everything is escaped except the "<br/>" that the reply parser put in
// place of each line break.
QString noticeToRichText(const QString &serverText);

// Message markup whose first line is `heading` (plain text, left to right),
// above `body` (markup). The dialog draws the heading in a colour of its own
// on an opaque band laid over the message: nothing the body holds (a stack
// of marks, a glyph reaching up) paints into it, and no text of the body
// takes its look.
QString headedMessage(const QString &heading, const QString &body);

// Opens `url` in the desktop's browser when it is http or https; returns
// whether it did.
bool openWebLink(const QUrl &url);

// Runs a CusQDialog modally on the heap, parented to the window of `anchor`
// (not to `anchor` itself), and returns its result. `anchor` may be deleted
// while the dialog runs; the dialog survives it. Callers must check their own
// QPointer before touching themselves after the call.
int execGuardedDialog(int type, const QString &title, const QString &text, const QString &detail,
                      const QStringList &buttons, QWidget *anchor);
