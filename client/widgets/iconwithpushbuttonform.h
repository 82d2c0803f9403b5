#pragma once

#include <QPushButton>
#include <QString>

class QLabel;

// An entry of the main window's navigation column: a 160x32 push button
// holding an 18x18 icon and a short text.
class IconWithPushButtonForm : public QPushButton
{
    Q_OBJECT
public:
    // The side of the icon it shows.
    static constexpr int kIconSide = 18;

    explicit IconWithPushButtonForm(QWidget *parent = nullptr);

    // Shows the picture at `iconPath` unscaled (a file is decoded off this
    // thread and shows when ready); an empty `text` keeps the text shown so far.
    void setIconAndText(const QString &iconPath, const QString &text);

protected:
    void enterEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool focusChangesLook() const;

    QLabel *iconLabel;
    QLabel *textLabel;
    QString shownIcon; // the icon asked for last; later pictures of others are dropped
};
