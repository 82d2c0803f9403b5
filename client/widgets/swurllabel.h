#pragma once

#include <QLabel>

// A label that acts like a link: the pointing hand while hovered, clicked()
// on a left-button release. Its text is plain; a caller that wants markup
// (its own, never server text) sets the text format itself.
class swUrlLabel : public QLabel
{
    Q_OBJECT
public:
    explicit swUrlLabel(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
