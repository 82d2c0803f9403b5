#pragma once

#include <QPushButton>
#include <QWidget>


// A small tip window that shows "忽略" beside a hovered button; it only shows
// the word and reacts to nothing. Where see-through pixels are not available
// it is a plain rectangle in the colours of the application's tooltips.
class BubbleTipsBtn : public QWidget
{
    Q_OBJECT
public:
    explicit BubbleTipsBtn(QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    bool isPlain() const { return m_plain; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_button;
    bool m_plain;
};

// The store's push button: shows the pointing hand while hovered and can
// carry a hover tip.
class CusPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CusPushButton(QWidget *parent = nullptr);

    // Creates the hover tip once; later calls do nothing.
    void enableBubbleTip();
    void setHandCursorEnabled(bool enabled) { m_handCursor = enabled; }

    bool handCursorEnabled() const { return m_handCursor; }
    BubbleTipsBtn *bubbleTip() const { return m_bubbleTip; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_handCursor = true;
    BubbleTipsBtn *m_bubbleTip = nullptr;
};
